// The platform layer: the only code that knows which operating system runs the
// program.
//
// The program is written against a small set of operations that correspond one
// to one to Windows API calls (GetStdHandle, GetFileType, MultiByteToWideChar,
// ReadFile, WriteFile, FindFirstFileW, CreateFileW, GetFullPathNameW,
// FormatMessageW, GetModuleFileNameW, ExitProcess). Each backend supplies them
// with the same results: this header names them and fixes their contracts; the
// POSIX backend lives in posix/, the Windows backend in windows/.
//
// Nothing here exposes a file descriptor, errno, a HANDLE or a Windows type.
// Errors are Windows error codes (`ErrorCode`) on every backend, so that the
// messages built from them read the same everywhere. Text is UTF-16
// (text.h, the bottom of the program). Beside this header live the portable
// pieces every backend shares: UTF-8 conversion (utf8.h), wildcard matching
// (wildcard.h), the Windows command-line splitter (windows_command_line.h),
// and compiler.h, which hides what differs between compilers.
//
// It knows nothing of the program above it: no layer's header is reachable
// from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace tarnwick::platform {

// A Windows error code (GetLastError numbering); 0 means success.
using ErrorCode = std::uint32_t;

namespace error_code {
inline constexpr ErrorCode kNone = 0;
inline constexpr ErrorCode kFileNotFound = 2;
inline constexpr ErrorCode kPathNotFound = 3;
inline constexpr ErrorCode kTooManyOpenFiles = 4;
inline constexpr ErrorCode kAccessDenied = 5;
inline constexpr ErrorCode kInvalidHandle = 6;
inline constexpr ErrorCode kSharingViolation = 32;
inline constexpr ErrorCode kDiskFull = 101;
// An unusable standard output handle, as the output writer reports it.
inline constexpr ErrorCode kFileNotOpen = 105;
inline constexpr ErrorCode kFileTooLarge = 223;
inline constexpr ErrorCode kNoData = 232;
inline constexpr ErrorCode kIoDevice = 1117;
}  // namespace error_code

// A code page number, as Windows numbers them.
using CodePage = std::uint16_t;
inline constexpr CodePage kUtf8CodePage = 65001;

// What GetFileType tells of a handle.
enum class FileType {
  Unusable = 0,  // closed or invalid: writing to it fails
  Disk,          // a regular file: reading never waits
  Char,          // a character device: a terminal, /dev/null
  Pipe,          // a pipe or socket: reading may wait
};

enum class StandardStreamId { Input, Output, Error };

// The outcome of one read or write: bytes moved, and the error if it failed.
struct IoResult {
  std::size_t count = 0;
  ErrorCode error = error_code::kNone;
};

// A byte stream behind a handle. The standard streams are of this type, and
// tests put scripted streams in their place.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // GetFileType of the handle.
  virtual FileType Type() = 0;
  // One ReadFile of at most `capacity` bytes. End of data (a pipe whose
  // writer has gone included) is success with a count of 0.
  virtual IoResult Read(char* buffer, std::size_t capacity) = 0;
  // One WriteFile of all `size` bytes (repeated internally until every byte
  // is taken or an error occurs).
  virtual IoResult Write(const char* bytes, std::size_t size) = 0;
  // Moves the stream's position back by `count` bytes where the handle can
  // seek (SetFilePointer relative to the current position); does nothing
  // where it cannot.
  virtual void SeekBack(std::size_t count) = 0;
};

// --- Process start and end -------------------------------------------------

// Makes the process a console program: reports go to the standard streams,
// a write to a closed pipe is an error and not the end of the process,
// standard descriptors closed at start stay unusable, and the signal that
// announces a broken file lease cannot end the process. Call once, first.
void StartProcess(int argc, char** argv);

// The arguments after the program name, each as the platform delivered it,
// decoded so that it converts back to the very same bytes.
std::vector<Text> CommandLineArguments();

// GetModuleFileNameW without the directory: the executable's file name.
Text ModuleFileName();

// The offset of a code address from the start of the executable's image, as
// the failure report names the place where an error was raised. 0 where it
// cannot be known.
std::uint32_t CodeOffset(const void* address);

[[noreturn]] void ExitProcess(int status);

// The processors that the calling thread may run on, at least 1: those of
// its affinity mask (GetProcessAffinityMask), fewer where the system allows
// the process less CPU time than they give (a control group's CPU quota).
unsigned UsableProcessorCount();

// A thread of its own, on a stack large enough for deep regular-expression
// searches (kLargeStackSize unless the start says otherwise). Joined by its
// destructor.
inline constexpr std::size_t kLargeStackSize = std::size_t{1} << 30;
// The least that a large stack is planned with.
inline constexpr std::size_t kSmallestStackSize = std::size_t{16} << 20;
class LargeStackThread {
 public:
  LargeStackThread();
  ~LargeStackThread();
  LargeStackThread(LargeStackThread&& other) noexcept;
  LargeStackThread& operator=(LargeStackThread&& other) = delete;
  LargeStackThread(const LargeStackThread&) = delete;
  LargeStackThread& operator=(const LargeStackThread&) = delete;

  // Starts `body`, which must not throw, on the thread, with a stack of
  // exactly `stackSize` bytes; false where no such thread can be started (a
  // process limit, no memory, no address space), and `body` is then not run.
  // Once per object.
  bool Start(std::function<void()> body, std::size_t stackSize = kLargeStackSize) noexcept;
  // Waits for the body to return; nothing where it was not started or was
  // detached.
  void Join() noexcept;
  // Leaves the thread to end on its own: what it holds (its stack, the body)
  // is freed once it has ended, and the object no longer knows it. Nothing
  // where it was not started.
  void Detach() noexcept;
  // Whether a detached thread may still run: the process then ends without
  // running static destructors under it.
  static bool DetachedThreadsMayRun() noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The stacks of a run's large-stack threads: how many of the threads asked
// for get one, and the size of each, the same for all.
struct StackPlan {
  unsigned threads = 0;
  std::size_t stackSize = 0;
};
// Without a limit on the address space, every thread gets kLargeStackSize.
// Under one (ulimit -v), the threads share a quarter of the address space
// still free, each at least kSmallestStackSize: where that does not go
// round, fewer threads get one, and none where even one smallest stack
// would take more than half of what is free. The rest is left to the heap.
StackPlan PlanLargeStacks(unsigned threads);

// Runs `body` on a LargeStackThread with a stack of `stackSize` bytes and
// returns when it returns; where no thread can be started (or `stackSize`
// is 0), on the calling thread. Sets the run's stack size (RunStackSize) to
// that stack, or to the room left on the calling thread. The entry point
// runs the whole run this way.
void RunOnLargeStack(const std::function<void()>& body, std::size_t stackSize = kLargeStackSize);

// The stack that every thread of the run that searches has, from which the
// regex engine's recursion limit follows, the same on every thread: set by
// RunOnLargeStack. Where it was never set, the usual 8 MiB of a main thread.
std::size_t RunStackSize();

// The bytes of stack left below the caller on the calling thread, less what
// the system needs for itself at its end. A regular-expression search may
// recurse only as deep as fits in it: nothing catches a stack overflow.
std::size_t StackRoomLeft();

// --- Standard handles ------------------------------------------------------

// GetStdHandle: the stream object for a standard handle. It lives as long as
// the process; the program never closes it.
ByteStream& StandardStream(StandardStreamId id);

// --- Code pages and conversion -----------------------------------------------

CodePage SystemAnsiCodePage();     // GetACP
CodePage SystemOemCodePage();      // CP_OEMCP
CodePage ConsoleInputCodePage();   // GetConsoleCP
CodePage ConsoleOutputCodePage();  // GetConsoleOutputCP

// GetCPInfo's MaxCharSize: the most bytes one character takes in the code
// page (1 for a single-byte page, 2 for a double-byte page such as 932, 4
// for UTF-8).
int MaxCharacterSize(CodePage codePage);

// MultiByteToWideChar with no flags: never fails; bytes that the code page
// does not define become replacement characters.
Text MultiByteToWideChar(CodePage codePage, std::string_view bytes);
// The same, appending to `text`.
void AppendMultiByteAsWide(CodePage codePage, std::string_view bytes, Text& text);


// WideCharToMultiByte with no flags: never fails.
std::string WideCharToMultiByte(CodePage codePage, TextView text);
// The same, appending to `bytes`.
void AppendWideAsMultiByte(CodePage codePage, TextView text, std::string& bytes);

// --- Directory listing -------------------------------------------------------

inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;

// What a listing tells of an entry that is not a directory, without looking
// at the entry itself.
enum class EntryKind {
  RegularFile,  // reading it never waits
  Other,        // a named pipe, a socket or a device: opening it may wait on another process
  Unknown,      // the listing does not say (a symbolic link, a file system that tells nothing)
};

struct FindData {
  Text name;                     // the entry's name as stored in the directory
  std::uint32_t attributes = 0;  // kFileAttributeDirectory for a directory
  EntryKind kind = EntryKind::Unknown;
};

// FindFirstFileW / FindNextFileW / FindClose over one file pattern whose last
// component may hold the wildcards * and ?.
class DirectoryListing {
 public:
  DirectoryListing();
  ~DirectoryListing();
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;

  // Starts the listing; false when it cannot start, no match included.
  bool FindFirst(TextView filePattern, FindData& entry);
  // The next matching entry; false ends the listing.
  bool FindNext(FindData& entry);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The characters that end the directory part of a file pattern: the part
// runs to the last of them. The backend's own separators.
TextView DirectoryPartEnds();

// --- Files ---------------------------------------------------------------------

// A file opened for reading, shared for reading and denying writers while it is
// open (CreateFileW with FILE_SHARE_READ). Closed by its destructor.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // One read of at most `capacity` bytes; a count of 0 is end of file.
  IoResult Read(char* buffer, std::size_t capacity);
  // The size of a regular file when it was opened, where the backend learnt
  // it while opening; kUnknownSize otherwise.
  static constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};
  std::uint64_t SizeAtOpen() const { return sizeAtOpen_; }
  // Moves to `offset` from the start (SetFilePointer); false where the file
  // cannot seek, a pipe for one.
  bool SeekTo(std::uint64_t offset);
  // One read of at most `capacity` bytes from `offset` of a regular file
  // (ReadFile with an offset), which several threads may make at once: it
  // does not depend on where the other reads left the file. Where Read goes
  // on afterwards is the backend's: SeekTo before Read.
  IoResult ReadAt(std::uint64_t offset, char* buffer, std::size_t capacity) const;

 private:
  friend struct FileOpening;
  // The backend's handle value (a descriptor, or a HANDLE as an integer).
  explicit ReadOnlyFile(std::intptr_t handle, std::uint64_t sizeAtOpen = kUnknownSize)
      : handle_(handle), sizeAtOpen_(sizeAtOpen) {}
  std::intptr_t handle_ = -1;
  std::uint64_t sizeAtOpen_ = kUnknownSize;
};

// The result of opening a file: the file, or the error code with the
// system's text for it (FormatMessageW), in the user's language.
struct FileOpening {
  std::optional<ReadOnlyFile> file;
  ErrorCode error = error_code::kNone;
  Text systemMessage;

  // Opens the file as any reader would: a named pipe waits for its writer.
  // A directory fails as access denied (5), with the system's text for it.
  static FileOpening Open(TextView name);
  // Opens a regular file ahead of its turn, never waiting, with what the
  // listing told of it (`kind`): a file told to be regular is opened without
  // a look first, one told to be something else is not opened, and one of
  // an unknown kind is looked at first. Anything but a regular file opened
  // and held against writers is nothing (nullopt), whatever the reason: the
  // file is then opened at its turn with Open, which reports what one file
  // after another would report.
  static std::optional<ReadOnlyFile> OpenAhead(TextView name, EntryKind kind);
};

// How many more files the process may open now: the descriptor limit less
// the descriptors open, where the platform has such a limit.
std::size_t FilesThatMayStillBeOpened();

// GetFullPathNameW: the name made absolute against the working directory and
// normalised lexically, links not resolved. Empty when it cannot be formed.
Text GetFullPathName(TextView name);

}  // namespace tarnwick::platform
