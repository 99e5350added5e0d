// A Windows process that holds a file open for writing, for the end-to-end
// test of the sharing rule: Wine enforces share modes only between its own
// processes.
//
//   hold_open_for_writing NAME
//
// Opens NAME for writing (sharing reading and writing, so only a reader that
// denies writers is refused), writes "held" and a line end to standard output,
// and keeps the file open until its standard input ends.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const HANDLE file = CreateFileA(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\r\n", 6, &written, nullptr);
  char byte;
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got > 0) {
  }
  CloseHandle(file);
  return 0;
}
