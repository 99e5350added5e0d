// Opening files at their turn and ahead of it, and what the listing tells
// of an entry's kind: opening ahead opens a regular file or nothing, and
// never waits; a directory fails to open as an open error.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "platform/platform.h"
#include "platform/utf8.h"
#include "sources/file_patterns.h"
#include "support/in_process_run.h"
#include "support/temp_tree.h"

namespace tarnwick {
namespace {

Text Name(const std::string& path) { return testing::Argument(path); }

TEST(FileOpeningTest, DirectoryFailsAsAnOpenError) {
  testing::TempDirectory tree;
  tree.Write("dir/inside.txt", "x\n");
  const Text directory = Name(tree.PathOf("dir"));
  const platform::FileOpening opening = platform::FileOpening::Open(directory);
  EXPECT_FALSE(opening.file.has_value());
  EXPECT_EQ(opening.error, platform::error_code::kAccessDenied);
  EXPECT_FALSE(opening.systemMessage.empty());
#ifndef _WIN32
  EXPECT_EQ(opening.systemMessage, u"Is a directory");
#endif
  for (const platform::EntryKind kind :
       {platform::EntryKind::RegularFile, platform::EntryKind::Unknown, platform::EntryKind::Other}) {
    EXPECT_FALSE(platform::FileOpening::OpenAhead(directory, kind).has_value());
  }
}

TEST(FileOpeningTest, OpenAheadOpensARegularFileUnlessToldItIsSomethingElse) {
  testing::TempDirectory tree;
  const Text file = Name(tree.Write("a.txt", "abc\n"));
  for (const platform::EntryKind kind : {platform::EntryKind::RegularFile, platform::EntryKind::Unknown}) {
    std::optional<platform::ReadOnlyFile> opened = platform::FileOpening::OpenAhead(file, kind);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->SizeAtOpen(), 4u);
    char bytes[8];
    EXPECT_EQ(opened->Read(bytes, sizeof bytes).count, 4u);
  }
  EXPECT_FALSE(platform::FileOpening::OpenAhead(file, platform::EntryKind::Other).has_value());
  EXPECT_FALSE(
      platform::FileOpening::OpenAhead(Name(tree.PathOf("missing.txt")), platform::EntryKind::RegularFile));
}

// What each listing says of the entries it finds, in the order it finds them.
std::vector<std::pair<std::string, platform::EntryKind>> Listed(const std::string& pattern) {
  std::vector<std::pair<std::string, platform::EntryKind>> found;
  ForEachFile({Name(pattern)}, [&found](TextView name, platform::EntryKind kind) {
    std::string bytes;
    platform::utf8::Encode(name, bytes);
    found.emplace_back(bytes.substr(bytes.find_last_of("/\\") + 1), kind);
  });
  return found;
}

#ifndef _WIN32
// A name listed as a regular file that is a named pipe by the time it is
// opened ahead is not waited on, and nothing is opened; nor where the
// listing said it is something else, nor where it did not say.
TEST(FileOpeningTest, NamedPipeIsNeverOpenedAhead) {
  testing::TempDirectory tree;
  const std::string pipe = tree.PathOf("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  for (const platform::EntryKind kind :
       {platform::EntryKind::RegularFile, platform::EntryKind::Unknown, platform::EntryKind::Other}) {
    EXPECT_FALSE(platform::FileOpening::OpenAhead(Name(pipe), kind).has_value());
  }
  // A writer that waits for a reader is still waiting: the pipe was not left
  // open by a reader.
  EXPECT_LT(open(pipe.c_str(), O_WRONLY | O_NONBLOCK), 0);
  EXPECT_EQ(errno, ENXIO);
}

TEST(FileOpeningTest, ListingTellsTheKindOfEachEntry) {
  testing::TempDirectory tree;
  tree.Write("a.txt", "x\n");
  tree.Write("sub/b.txt", "x\n");
  ASSERT_EQ(mkfifo(tree.PathOf("fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("a.txt", tree.PathOf("link-to-file").c_str()), 0);
  ASSERT_EQ(symlink("fifo", tree.PathOf("link-to-fifo").c_str()), 0);
  ASSERT_EQ(symlink("sub", tree.PathOf("link-to-dir").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", tree.PathOf("dangling").c_str()), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = tree.PathOf("socket");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  using platform::EntryKind;
  const std::vector<std::pair<std::string, EntryKind>> expected = {{"a.txt", EntryKind::RegularFile},
                                                                   {"dangling", EntryKind::Unknown},
                                                                   {"fifo", EntryKind::Other},
                                                                   {"link-to-fifo", EntryKind::Other},
                                                                   {"link-to-file", EntryKind::RegularFile},
                                                                   {"socket", EntryKind::Other}};
  EXPECT_EQ(Listed(tree.PathOf("*")), expected);
  // A plain name is looked up, not listed: the same kinds.
  for (const auto& [name, kind] : expected) {
    EXPECT_EQ(Listed(tree.PathOf(name)), (std::vector<std::pair<std::string, EntryKind>>{{name, kind}}))
        << name;
  }
  close(sock);
}
#else
TEST(FileOpeningTest, ListingTellsTheKindOfEachEntry) {
  testing::TempDirectory tree;
  tree.Write("a.txt", "x\n");
  tree.Write("sub/b.txt", "x\n");
  EXPECT_EQ(Listed(tree.PathOf("*")), (std::vector<std::pair<std::string, platform::EntryKind>>{
                                          {"a.txt", platform::EntryKind::RegularFile}}));
}
#endif

}  // namespace
}  // namespace tarnwick
