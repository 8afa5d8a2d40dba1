// SPDX-License-Identifier: MIT
// Which file an output goes to, and what an existing file goes through: the
// policy of io::OutputFile, on every system it is built for (the cases that
// need POSIX links, permissions, users or mounts skip elsewhere).
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#ifndef _WIN32
#include <sys/xattr.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <linux/fs.h>
#include <unistd.h>
#endif

#include "io/byte_source.hpp"
#include "io/output_file.hpp"
#include "io/platform.hpp"
#include "test_support.hpp"

namespace {

using namespace facetor;
using namespace facetor::testing;

// Writes `content` through an OutputFile, after announcing `expected`
// bytes when given; false when opening or committing fails.
bool write_through(const std::string& path, std::string_view content,
                   std::optional<std::uint64_t> expected = std::nullopt) {
    io::OutputFile file;
    if (file.open(path.c_str()) != io::no_cause) return false;
    if (expected) file.expect(*expected);
    for (std::size_t at = 0; at < content.size(); at += 1000) file.sink().print(content.substr(at, 1000));
    return file.commit() == io::no_cause;
}

// Every name in the folder tree, for checking that nothing was left behind.
std::vector<std::string> tree(const fs::path& top) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(top))
        names.push_back(e.path().lexically_relative(top).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

// "l7" for 7 (built this way around a false -Wrestrict of g++ 12 on "l" + s).
std::string link_name(int i) {
    std::string name = std::to_string(i);
    name.insert(name.begin(), 'l');
    return name;
}

bool holds_a_temporary(const fs::path& top) {
    for (const auto& name : tree(top))
        if (name.find(".facetor-") != std::string::npos) return true;
    return false;
}

TEST(OutputFile, ReplacesAnExistingFileWhole) {
    TempDir dir;
    for (const std::string& old : {std::string(10000, 'x'), std::string("short")}) {
        write_file(dir / "o.smf", old);
        ASSERT_TRUE(write_through(dir / "o.smf", "new content"));
        EXPECT_EQ(read_file(dir / "o.smf"), "new content");
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"o.smf"});
}

TEST(OutputFile, TargetsThatCannotBeWrittenFailAndTouchNothing) {
    struct Case {
        const char* what;
        std::function<std::string(const TempDir&)> setup;  // returns the path to write
        bool posix_only;
    };
    const Case cases[] = {
        {"a missing folder", [](const TempDir& d) { return d / "missing/out.smf"; }, false},
        {"a folder",
         [](const TempDir& d) {
             fs::create_directory(d.path() / "sub");
             return d / "sub";
         },
         false},
        {"a full device", [](const TempDir&) { return std::string("/dev/full"); }, true},
        {"a loop of links",
         [](const TempDir& d) {
             fs::create_symlink("b.smf", d.path() / "a.smf");
             fs::create_symlink("a.smf", d.path() / "b.smf");
             return d / "a.smf";
         },
         true},
        {"a link into a missing folder",
         [](const TempDir& d) {
             fs::create_symlink("missing/new.smf", d.path() / "link.smf");
             return d / "link.smf";
         },
         true},
        {"a link whose text does not fit beside its folder",
         [](const TempDir& d) {
             // A text the system takes, which beside the link's folder
             // passes the longest path.
             const std::string folder(200, 'f');
             fs::create_directory(d.path() / folder);
             std::string text;
             while (text.size() < io::max_path_bytes - 200) text += std::string(100, 'n') + "/";
             fs::create_symlink(text + "x.smf", d.path() / folder / "link.smf");
             return d / (folder + "/link.smf");
         },
         true},
        {"a chain of 41 links, one more than the system follows",
         [](const TempDir& d) {
             for (int i = 0; i < 41; ++i)
                 fs::create_symlink(link_name(i + 1), d.path() / link_name(i));
             return d / "l0";
         },
         true},
    };
    for (const auto& c : cases) {
#ifdef _WIN32
        if (c.posix_only) continue;
#endif
        TempDir dir;
        const std::string path = c.setup(dir);
        const auto before = tree(dir.path());
        EXPECT_FALSE(write_through(path, "content")) << c.what;
        EXPECT_EQ(tree(dir.path()), before) << c.what;
    }
}

// A device, a FIFO and a link to one are written in place: afterwards each
// is still what it was, not a regular file renamed over it.  The device is
// the test's own (made with mknod, as the null device's numbers), never the
// machine's /dev/null.
TEST(OutputFile, NonRegularTargetsAreWrittenInPlace) {
#ifdef _WIN32
    EXPECT_TRUE(write_through("NUL", "content"));
#else
    TempDir dir;
    // A FIFO needs a reader: one that takes everything, on a thread.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("fifo", dir.path() / "link-to-fifo");
    for (const char* name : {"fifo", "link-to-fifo"}) {
        std::string received;
        std::thread reader([&] { received = read_file(dir / "fifo"); });
        EXPECT_TRUE(write_through(dir / name, "content")) << name;
        reader.join();
        EXPECT_EQ(received, "content") << name;
        struct stat st {};
        ASSERT_EQ(::stat((dir / "fifo").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << name << ": the FIFO was replaced";
    }
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link-to-fifo"));
    if (::mknod((dir / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device here (needs root): " << std::strerror(errno);
    EXPECT_TRUE(write_through(dir / "null", std::string(3 << 20, 'd')));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced by a file";
    EXPECT_EQ(st.st_rdev, ::makedev(1, 3));
    EXPECT_FALSE(holds_a_temporary(dir.path()));
#endif
}

// l0 -> l1 -> ... -> l39 -> real/target.smf
std::vector<std::pair<std::string, std::string>> forty_links() {
    std::vector<std::pair<std::string, std::string>> links;
    for (int i = 0; i < 39; ++i) links.emplace_back(link_name(i), link_name(i + 1));
    links.emplace_back("l39", "real/target.smf");
    return links;
}

TEST(OutputFile, LinksAreFollowedToTheNameTheyLeadToAndStay) {
    SKIP_ON_WINDOWS("symbolic links need privileges there");
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name, what it holds
        std::string final_name;
    };
    const Case cases[] = {
        {"to an existing file", {{"link.smf", "real/target.smf"}}, "real/target.smf"},
        {"to a name not there yet", {{"link.smf", "real/new.smf"}}, "real/new.smf"},
        {"through a second link", {{"link.smf", "hop.smf"}, {"hop.smf", "real/new.smf"}}, "real/new.smf"},
        {"relative to the link's own folder", {{"sub/link.smf", "../real/new.smf"}}, "real/new.smf"},
        {"absolute", {{"link.smf", "@/real/new.smf"}}, "real/new.smf"},
        {"through exactly 40 links, as many as the system follows", forty_links(), "real/target.smf"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        fs::create_directory(dir.path() / "real");
        fs::create_directory(dir.path() / "sub");
        write_file(dir / "real/target.smf", "old");
        for (const auto& [name, content] : c.links) {
            const std::string held = content.starts_with('@') ? dir.path().string() + content.substr(1) : content;
            fs::create_symlink(held, dir.path() / name);
        }
        ASSERT_TRUE(write_through(dir / c.links.front().first, "new content")) << c.what;
        EXPECT_EQ(read_file(dir / c.final_name), "new content") << c.what;
        for (const auto& [name, content] : c.links) EXPECT_TRUE(fs::is_symlink(dir.path() / name)) << c.what;
        EXPECT_FALSE(holds_a_temporary(dir.path())) << c.what;
    }
}

TEST(OutputFile, NewFileGetsFopenPermissionsAndExistingFileKeepsItsOwn) {
    SKIP_ON_WINDOWS("no POSIX permission bits");
    TempDir dir;
    const auto old_mask = ::umask(027);
    ASSERT_TRUE(write_through(dir / "new.smf", "x"));
    write_file(dir / "old.smf", "old");
    ::chmod((dir / "old.smf").c_str(), 0604);
    ASSERT_TRUE(write_through(dir / "old.smf", "x"));
    ::umask(old_mask);

    struct stat st {};
    ASSERT_EQ(::stat((dir / "new.smf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(::stat((dir / "old.smf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST(OutputFile, FileWithSeveralNamesGetsTheContentUnderEveryName) {
    TempDir dir;
    write_file(dir / "a.smf", "old");
    std::error_code ec;
    fs::create_hard_link(dir.path() / "a.smf", dir.path() / "b.smf", ec);
    if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
    ASSERT_TRUE(write_through(dir / "a.smf", "new content"));
    EXPECT_EQ(read_file(dir / "a.smf"), "new content");
    EXPECT_EQ(read_file(dir / "b.smf"), "new content");
#ifndef _WIN32
    // Still one file with two names (wine reports one link for every file).
    EXPECT_EQ(fs::hard_link_count(dir.path() / "a.smf"), 2u);
#endif
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.smf", "b.smf"}));
}

// --- Through a seam that fails one call -------------------------------------

// The calls of the seam that a test can make fail, and when: the Nth call
// of one kind fails with `cause`, the others go to the system.
enum Call { allocate_call, read_call, write_call, close_call, rename_call, set_size_call, reserve_call,
            reserve_in_place_call, create_call, open_call, call_kinds };
const char* const call_names[call_kinds] = {"allocate", "read", "write", "close", "rename", "set_size", "reserve",
                                           "reserve_in_place", "create_temporary", "open_in_place"};
struct Injected {
    Call kind = call_kinds;
    int nth = 0;
    io::Cause cause = io::system_cause(EIO);
    int calls[call_kinds] = {};
    bool fired = false;
};
Injected injected;

bool fails(Call kind) {
    if (kind != injected.kind || ++injected.calls[kind] != injected.nth) return false;
    injected.fired = true;
    return true;
}

io::Seam failing_seam() {
    io::Seam seam;
    seam.allocate = [](std::size_t bytes) { return fails(allocate_call) ? nullptr : std::malloc(bytes); };
    seam.read_at = [](int fd, char* data, std::size_t size, std::uint64_t offset, std::size_t& got) {
        got = 0;
        return fails(read_call) ? injected.cause : io::read_at(fd, data, size, offset, got);
    };
    seam.write = [](int fd, const char* data, std::size_t size) {
        return fails(write_call) ? injected.cause : io::write_all(fd, data, size);
    };
    seam.close = [](int fd) {
        const io::Cause real = io::close_file(fd);  // closed either way, as the system's close does
        return fails(close_call) ? injected.cause : real;
    };
    seam.rename = [](const char* from, const char* to) {
        return fails(rename_call) ? injected.cause : io::replace_file(from, to);
    };
    seam.set_size = [](int fd, std::uint64_t bytes) {
        return fails(set_size_call) ? injected.cause : io::set_file_size(fd, bytes);
    };
    seam.reserve = [](int fd, std::uint64_t bytes) {
        return fails(reserve_call) ? injected.cause : io::reserve_file_space(fd, bytes);
    };
    seam.reserve_in_place = [](int fd, std::uint64_t bytes) {
        return fails(reserve_in_place_call) ? injected.cause : io::reserve_space_in_place(fd, bytes);
    };
    seam.create_temporary = [](const char* target, io::TemporaryPlace place, io::Temporary& made) {
        return fails(create_call) ? injected.cause : io::create_temporary(target, place, made);
    };
    seam.open_in_place = [](const char* path, bool truncate, int& fd) {
        fd = -1;
        return fails(open_call) ? injected.cause : io::open_in_place(path, truncate, fd);
    };
    return seam;
}

// Writes `content` (announced ahead) through a seam whose Nth call of one
// kind fails; the file's cause when it failed, no_cause when it succeeded.
io::Cause write_failing(const std::string& path, std::string_view content, Call kind, int nth, io::Cause cause) {
    injected = Injected{};
    injected.kind = kind;
    injected.nth = nth;
    injected.cause = cause;
    io::OutputFile file(failing_seam());
    if (const io::Cause c = file.open(path.c_str()); c != io::no_cause) return c;
    file.expect(content.size());
    for (std::size_t at = 0; at < content.size(); at += 1000) file.sink().print(content.substr(at, 1000));
    return file.commit();
}

// Every call that can fail, failed at each of its first calls, for a file
// that is replaced and for one with two names that is copied into: the
// write succeeds only when the failure did not touch it (a refused
// reservation of the temporary's space is only a hint), and otherwise fails
// with the cause the call gave, no temporary left; a replaced file, and a
// file whose space could not be set aside for the copy, keep their old
// content.
TEST(OutputFile, EveryFailedCallFailsTheWriteWithItsCause) {
    const std::string content(3 << 20, 'n');  // several writes of the 1 MiB buffer
    const std::string old = "old content";
    for (bool two_names : {false, true}) {
        for (int kind = 0; kind < call_kinds; ++kind) {
            for (int nth = 1; nth <= 5; ++nth) {
                TempDir dir;
                write_file(dir / "o.smf", old);
                std::error_code ec;
                if (two_names) fs::create_hard_link(dir.path() / "o.smf", dir.path() / "p.smf", ec);
                if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
                // A cause of its own for each kind of call, none that the file
                // answers by writing elsewhere (EACCES, EPERM, EXDEV, ...).
                const io::Cause cause = io::system_cause(200 + kind);
                const io::Cause got = write_failing(dir / "o.smf", content, static_cast<Call>(kind), nth, cause);
                const std::string where = std::string(call_names[kind]) + " #" + std::to_string(nth) +
                                          (two_names ? ", two names" : ", one name");
                const bool tolerated = kind == reserve_call;
                if (!injected.fired || tolerated) {
                    EXPECT_EQ(got, io::no_cause) << where;
                    EXPECT_TRUE(read_file(dir / "o.smf") == content) << where;
                } else {
                    EXPECT_EQ(got, kind == allocate_call ? io::system_cause(ENOMEM) : cause) << where;
                    // What the documentation says a failure in the middle of a
                    // copy into a file with two names may leave: a cut file.
                    const bool may_cut = two_names && (kind == write_call || kind == read_call ||
                                                       kind == set_size_call || kind == close_call);
                    if (!may_cut) {
                        EXPECT_TRUE(read_file(dir / "o.smf") == old) << where;
                    }
                }
                if (two_names) {
                    EXPECT_TRUE(read_file(dir / "p.smf") == read_file(dir / "o.smf")) << where;
                }
                EXPECT_EQ(dir.entries(), two_names ? (std::vector<std::string>{"o.smf", "p.smf"})
                                                   : std::vector<std::string>{"o.smf"})
                    << where;
                if (!injected.fired) break;  // fewer calls of this kind than nth
            }
        }
    }
}

// The close that ends the temporary file's writing is where a delayed
// write error (NFS, a lost device) shows: the file is not put in place.
TEST(OutputFile, FailedCloseIsAFailedWrite) {
    TempDir dir;
    write_file(dir / "o.smf", "old");
    EXPECT_EQ(write_failing(dir / "o.smf", "new content", close_call, 1, io::system_cause(EIO)), io::system_cause(EIO));
    EXPECT_TRUE(injected.fired);
    EXPECT_EQ(read_file(dir / "o.smf"), "old");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"o.smf"});
}

// A file opened and dropped, with nothing written, with bytes still in the
// buffer (nothing handed over), or with some handed over: no trace.
TEST(OutputFile, DiscardLeavesNothingBehind) {
    for (std::size_t bytes : {std::size_t{0}, std::size_t{100}, io::OutputFile::buffer_size + 100}) {
        TempDir dir;
        write_file(dir / "o.smf", "old");
        {
            io::OutputFile file;
            ASSERT_EQ(file.open((dir / "o.smf").c_str()), io::no_cause);
            file.expect(1 << 20);
            EXPECT_TRUE(holds_a_temporary(dir.path())) << bytes;
            file.sink().write(std::string(bytes, 'x'));
            EXPECT_EQ(file.sink().handed_over(), bytes > io::OutputFile::buffer_size ? io::OutputFile::buffer_size : 0);
            if (bytes == 0) file.discard();  // else the destructor discards
        }
        EXPECT_EQ(read_file(dir / "o.smf"), "old") << bytes;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"o.smf"}) << bytes;
    }
}

// Outputs written on several threads at once, each through its own
// temporary file and guard slot: every one gets its own content, and none
// leaves a temporary (run under ThreadSanitizer by the tsan preset).
TEST(OutputFile, SeveralThreadsWriteSeveralOutputsAtOnce) {
    TempDir dir;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const std::string name = link_name(t * 100 + i);
                if (!write_through(dir / name, std::string(5000 + static_cast<std::size_t>(i), static_cast<char>('a' + t)))) ++failures;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(read_file(dir / link_name(t * 100 + i)), std::string(5000 + static_cast<std::size_t>(i), static_cast<char>('a' + t)));
    EXPECT_EQ(dir.entries().size(), 160u);
}

// The cause as a text, for the programs that print it.
TEST(OutputFile, CausesAreDescribed) {
    EXPECT_STREQ(io::describe(io::system_cause(ENOSPC)).c_str(), std::strerror(ENOSPC));
    EXPECT_STREQ(io::describe(io::system_cause(EACCES)).c_str(), std::strerror(EACCES));
    EXPECT_GT(std::strlen(io::describe(io::system_cause(123456)).c_str()), 0u);
    TempDir dir;
    io::OutputFile file;
    EXPECT_EQ(file.open((dir / "missing/o.smf").c_str()), io::system_cause(ENOENT));
    EXPECT_EQ(file.open(dir.path().string().c_str()), io::system_cause(EISDIR));
}

// The reader's side of the seam: a failed read stops the filling, keeps
// what was read in view, and says why.
TEST(OutputFile, FailedReadOfTheInputIsReported) {
    static int reads;
    reads = 0;
    std::FILE* file = file_holding(std::string(2000, 'r'));
    const io::Reader failing{[](void* f, char* data, std::size_t size, std::size_t& got) {
                                 if (++reads == 2) {
                                     got = 0;
                                     return io::system_cause(EIO);
                                 }
                                 return io::read_some(static_cast<std::FILE*>(f), data, size > 600 ? 600 : size, got);
                             },
                             file};
    io::ByteSource source;
    ASSERT_EQ(source.open_reader(failing, 512), io::no_cause);
    source.want(256);
    EXPECT_FALSE(source.failed());
    source.consume(source.available());
    source.want(256);  // the second read fails
    EXPECT_TRUE(source.failed());
    EXPECT_EQ(source.cause(), io::system_cause(EIO));
    EXPECT_EQ(source.available(), 0u);
    std::fclose(file);
}

#ifndef _WIN32

// Runs `body` in a child process and returns its wait status; `prepare`
// runs first in the child (limits, users, mounts) and may end it with 100
// to say the setting could not be made.
int in_child(const std::function<void()>& prepare, const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        prepare();
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

void become(uid_t user) {
    if (::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(100);
}

// A write that the file size limit stops in the middle: either a failed
// write (SIGXFSZ ignored) or the signal that ends the process.  Neither may
// change an existing file or create one behind a link.
TEST(OutputFile, WriteStoppedMidwayChangesNothing) {
    struct Case {
        const char* what;
        bool ignore_sigxfsz;
        bool through_dangling_link;
        bool several_names;
    };
    const Case cases[] = {
        {"failed write, existing file", true, false, false},      {"SIGXFSZ, existing file", false, false, false},
        {"failed write, link to a new name", true, true, false},  {"SIGXFSZ, link to a new name", false, true, false},
        {"failed write, file with two names", true, false, true},
    };
    const std::string big(3 << 20, 'v');
    for (const auto& c : cases) {
        TempDir dir;
        fs::create_directory(dir.path() / "real");
        std::string path = dir / "keep.smf";
        if (c.through_dangling_link) {
            fs::create_symlink("real/new.smf", dir.path() / "link.smf");
            path = dir / "link.smf";
        } else {
            write_file(path, "precious");
            if (c.several_names) fs::create_hard_link(path, dir.path() / "real/other.smf");
        }
        const auto before = tree(dir.path());
        const int status = in_child(
            [&] {
                if (c.ignore_sigxfsz) ::signal(SIGXFSZ, SIG_IGN);
                const rlimit rl{1 << 20, 1 << 20};
                ::setrlimit(RLIMIT_FSIZE, &rl);
            },
            [&] { return write_through(path, big); });
        if (c.ignore_sigxfsz) {
            ASSERT_TRUE(WIFEXITED(status)) << c.what;
            EXPECT_EQ(WEXITSTATUS(status), 1) << c.what << ": the write should have been reported as failed";
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << c.what;
            EXPECT_EQ(WTERMSIG(status), SIGXFSZ) << c.what;
        }
        EXPECT_EQ(tree(dir.path()), before) << c.what;
        if (!c.through_dangling_link) {
            EXPECT_EQ(read_file(path), "precious") << c.what;
        }
        if (c.several_names) {
            EXPECT_EQ(read_file(dir / "real/other.smf"), "precious") << c.what;
        }
    }
}


// The size announced ahead is only a hint: whatever it is, and whether or
// not the space could be set aside, the file holds exactly the bytes
// written.  A hint beyond the file size limit must not raise SIGXFSZ, and
// one beyond a full file system must not fail a file that fits.
TEST(OutputFile, AnnouncedSizeNeverChangesWhatIsWritten) {
    const std::string content(300000, 'c');
    struct Case {
        const char* what;
        std::uint64_t expected;
        rlim_t size_limit;  // 0: none
    } cases[] = {
        {"more than written", 10 << 20, 0},
        {"less than written", 1000, 0},
        {"nothing", 0, 0},
        {"beyond the file size limit", 64 << 20, 1 << 20},
        {"beyond any disk", std::uint64_t{1} << 62, 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir / "o.smf";
        write_file(path, "old");
        const int status = in_child(
            [&] {
                if (c.size_limit == 0) return;
                const rlimit rl{c.size_limit, c.size_limit};
                ::setrlimit(RLIMIT_FSIZE, &rl);
            },
            [&] { return write_through(path, content, c.expected); });
        ASSERT_TRUE(WIFEXITED(status)) << c.what << ": ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.what;
        EXPECT_EQ(read_file(path), content) << c.what;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"o.smf"}) << c.what;
    }
}

// On a small file system that the announced size would fill, in a private
// mount namespace: the file that fits is written whole, and one that does
// not fit fails and leaves the old file as it was.
TEST(OutputFile, AnnouncedSizeOnAFullFileSystem) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to mount a small file system";
    TempDir dir;
    const std::string mount_point = dir / "small";
    fs::create_directory(mount_point);
    const std::string path = mount_point + "/o.smf";
    const int status = in_child(
        [&] {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("facetor-test", mount_point.c_str(), "tmpfs", 0, "size=1m") != 0)
                ::_exit(100);
        },
        [&] {
            const std::string fits(300000, 'f'), too_big(3 << 20, 'b');
            return write_through(path, fits, 64 << 20) && read_file(path) == fits &&
                   !write_through(path, too_big, 64 << 20) && read_file(path) == fits &&
                   tree(mount_point) == std::vector<std::string>{"o.smf"};
        });
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "no private mount namespace or tmpfs here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// What the documentation says of extended attributes: a replaced file does
// not keep them, a file copied into (several names) does.
TEST(OutputFile, ExtendedAttributesStayOnlyOnFilesCopiedInto) {
    TempDir dir;
    write_file(dir / "single.smf", "old");
    write_file(dir / "linked.smf", "old");
    fs::create_hard_link(dir.path() / "linked.smf", dir.path() / "other.smf");
    for (const char* name : {"single.smf", "linked.smf"})
        if (::setxattr((dir / name).c_str(), "user.facetor", "1", 1, 0) != 0)
            GTEST_SKIP() << "no user extended attributes on " << dir.path();
    ASSERT_TRUE(write_through(dir / "single.smf", "new content"));
    ASSERT_TRUE(write_through(dir / "linked.smf", "new content"));
    char value[8];
    EXPECT_LT(::getxattr((dir / "single.smf").c_str(), "user.facetor", value, sizeof value), 0) << "replaced";
    EXPECT_EQ(::getxattr((dir / "linked.smf").c_str(), "user.facetor", value, sizeof value), 1) << "copied into";
}

// No write permission means the output cannot be opened, as a plain open
// would find; root keeps root's rights.
TEST(OutputFile, WriteProtectedFileIsRefusedUnlessThisUserMayWriteIt) {
    struct Case {
        mode_t mode;
        bool writable_by_others;
    };
    const Case cases[] = {{0444, false}, {0644, false}, {0666, true}};
    const uid_t other_user = running_as_root() ? 65534 : ::geteuid();
    for (const auto& c : cases) {
        TempDir dir;
        ::chmod(dir.path().c_str(), 0777);
        const std::string path = dir / "x.smf";
        write_file(path, "theirs");
        ::chmod(path.c_str(), c.mode);
        if (!running_as_root()) {
            // An ordinary user can only test its own files, whose owner bits decide.
            EXPECT_EQ(write_through(path, "new content"), (c.mode & 0200) != 0) << std::oct << c.mode;
            continue;
        }
        const int status = in_child([&] { become(other_user); }, [&] { return write_through(path, "new content"); });
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 100) << "could not drop privileges";
        EXPECT_EQ(WEXITSTATUS(status), c.writable_by_others ? 0 : 1) << std::oct << c.mode;
        EXPECT_EQ(read_file(path), c.writable_by_others ? "new content" : "theirs") << std::oct << c.mode;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"x.smf"});
    }
    if (running_as_root()) {
        TempDir dir;
        write_file(dir / "x.smf", "mine");
        ::chmod((dir / "x.smf").c_str(), 0444);
        EXPECT_TRUE(write_through(dir / "x.smf", "new content")) << "root may write any file";
        EXPECT_EQ(read_file(dir / "x.smf"), "new content");
    }
}

// Targets that a plain open writes but a rename cannot replace: the content
// is copied into them once the temporary file is complete.
TEST(OutputFile, TargetsTheSystemWillNotRenameOntoAreWrittenInPlace) {
    if (!running_as_root()) GTEST_SKIP() << "needs root: mounts and files of other users";
    {
        // Another user's writable file in a sticky folder, like /tmp.
        TempDir dir;
        ::chmod(dir.path().c_str(), 01777);
        const std::string path = dir / "shared.smf";
        write_file(path, "old");
        ::chmod(path.c_str(), 0666);
        ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);
        const int status = in_child([] { become(65534); }, [&] { return write_through(path, "new content"); });
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 100) << "could not drop privileges";
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(read_file(path), "new content");
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4242u) << "still the other user's file";
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"shared.smf"});
    }
    {
        // A file mounted over the target, as containers mount single files;
        // the mount lives in a private mount namespace of the child.
        TempDir dir;
        write_file(dir / "source.smf", "old");
        write_file(dir / "mounted.smf", "under the mount");
        const std::string target = dir / "mounted.smf";
        const int status = in_child(
            [&] {
                if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    ::mount((dir / "source.smf").c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
                    ::_exit(100);
            },
            [&] { return write_through(target, "new content") && read_file(target) == "new content"; });
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(read_file(dir / "source.smf"), "new content") << "the mounted file got the content";
        EXPECT_EQ(read_file(dir / "mounted.smf"), "under the mount");
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"mounted.smf", "source.smf"}));
    }
}

// A file with two names that its owner may write but not read (mode 0200):
// the copy reads the temporary file back through its own descriptor, so
// the target's permission bits do not stand in its way.
TEST(OutputFile, WriteOnlyFileWithTwoNamesIsCopiedInto) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to run as another user (root may read any file)";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    const std::string path = dir / "a.smf";
    write_file(path, "old");
    fs::create_hard_link(path, dir.path() / "b.smf");
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    ::chmod(path.c_str(), 0200);
    const int status = in_child([] { become(65534); }, [&] { return write_through(path, "new content"); });
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 100) << "could not drop privileges";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(dir / "a.smf"), "new content");
    EXPECT_EQ(read_file(dir / "b.smf"), "new content");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0200u);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.smf", "b.smf"}));
}

// Folders that cannot take the temporary file, though the target can be
// written: one whose names stay forever (append-only), one whose name is so
// long that the temporary's would pass the longest path.  The temporary
// goes to the system's temporary folder and is copied in; nothing is left.
TEST(OutputFile, FoldersThatCannotTakeTheTemporaryFile) {
    TempDir temporaries, long_folder, append_only;  // made before TMPDIR points elsewhere
    ::setenv("TMPDIR", temporaries.path().c_str(), 1);
    {
        // The folder part 4081 to 4095 bytes long: 4090 here.
        const TempDir& dir = long_folder;
        std::string folder = dir.path().string();
        while (folder.size() < 4090 - 1) {
            const std::size_t room = 4090 - 1 - folder.size();
            folder += '/';
            folder.append(room > 200 ? 200 : room - 1, 'd');
            fs::create_directory(folder);
        }
        folder += "/";
        ASSERT_EQ(folder.size(), 4090u);
        for (const bool existing : {false, true}) {
            const std::string path = folder + "o.smf";
            if (existing) write_file(path, "old");
            EXPECT_TRUE(write_through(path, "new content")) << "existing " << existing;
            EXPECT_EQ(read_file(path), "new content");
            EXPECT_TRUE(fs::is_empty(temporaries.path()));
        }
    }
    {
        const TempDir& dir = append_only;
        write_file(dir / "old.smf", "old");
        const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
        // Room for the long that a processor emulator writes, not only the
        // kernel's int; the flags are this file system's, little or big end.
        long flags = 0;
        const bool set = !emulated && fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_APPEND_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
        if (set) {
            EXPECT_TRUE(write_through(dir / "old.smf", "new content"));
            EXPECT_TRUE(write_through(dir / "new.smf", "new content"));
            flags &= ~static_cast<long>(FS_APPEND_FL);
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) ::close(fd);
        ::unsetenv("TMPDIR");
        if (!set)
            GTEST_SKIP() << "cannot set the append-only attribute here (needs root and a file system that has it, "
                            "and no processor emulator between)";
        EXPECT_EQ(read_file(dir / "old.smf"), "new content");
        EXPECT_EQ(read_file(dir / "new.smf"), "new content");
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"new.smf", "old.smf"}));
        EXPECT_TRUE(fs::is_empty(temporaries.path()));
    }
    ::unsetenv("TMPDIR");
}

// A file with two names on a disk with room for the temporary file but not
// for the copy: the space is set aside before the copy, so the run fails
// with the file as it was (a private mount namespace's small tmpfs).
TEST(OutputFile, CopyThatWouldNotFitFailsBeforeTouchingTheFile) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to mount a small file system";
    TempDir dir;
    const std::string mount_point = dir / "small";
    fs::create_directory(mount_point);
    const int status = in_child(
        [&] {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("facetor-test", mount_point.c_str(), "tmpfs", 0, "size=4m") != 0)
                ::_exit(100);
        },
        [&] {
            // 1 MiB of old content with two names, 2.5 MiB new: the temporary
            // fits beside it (3.5 of 4 MiB), the copy's extra 1.5 MiB does not.
            const std::string old(1 << 20, 'o'), fresh((5 << 20) / 2, 'f');
            write_file(mount_point + "/a.smf", old);
            fs::create_hard_link(mount_point + "/a.smf", mount_point + "/b.smf");
            io::OutputFile file;
            if (file.open((mount_point + "/a.smf").c_str()) != io::no_cause) return false;
            file.sink().write(fresh);
            const bool failed = file.commit() == io::system_cause(ENOSPC);
            return failed && read_file(mount_point + "/a.smf") == old && read_file(mount_point + "/b.smf") == old &&
                   tree(mount_point) == std::vector<std::string>{"a.smf", "b.smf"};
        });
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "no private mount namespace or tmpfs here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the copy failed after changing the file, or did not fail";
}

// Several outputs written at once on several threads, each with its
// temporary file: a signal that ends the process removes every one.  The
// guard holds io::max_pending_temporaries; one more fails to open, leaving
// nothing behind.
TEST(OutputFile, EveryPendingTemporaryIsRemovedBySignal) {
    TempDir dir;
    const int status = in_child([] {},
                                [&] {
                                    std::vector<std::unique_ptr<io::OutputFile>> files(io::max_pending_temporaries);
                                    std::vector<std::thread> threads;
                                    std::atomic<int> opened{0};
                                    for (int t = 0; t < 8; ++t)
                                        threads.emplace_back([&, t] {
                                            for (int i = t; i < io::max_pending_temporaries; i += 8) {
                                                files[static_cast<std::size_t>(i)] = std::make_unique<io::OutputFile>();
                                                const std::string path = dir / (link_name(i) + ".smf");
                                                if (files[static_cast<std::size_t>(i)]->open(path.c_str()) == io::no_cause) ++opened;
                                            }
                                        });
                                    for (auto& t : threads) t.join();
                                    io::OutputFile one_more;
                                    const bool refused =
                                        one_more.open((dir / "more.smf").c_str()) == io::system_cause(EAGAIN);
                                    if (opened != io::max_pending_temporaries || !refused) return false;
                                    ::raise(SIGTERM);
                                    return false;
                                });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status) << ": not all opened, or one more was";
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(dir.entries().empty()) << dir.entries().size() << " left";
}

// The keeper that facetor-tree holds for a run: the guard's handlers stay
// in between one output and the next (not put in and taken out per file),
// they still remove a pending temporary, a signal with none pending takes
// its default action, and when the keeper goes the handlers the process
// had come back.  Its own handler for SIGUSR2 is left alone throughout.
TEST(OutputFile, TheKeeperHoldsTheHandlersForARun) {
    TempDir dir;
    const auto handler_of = [](int sig) {
        struct sigaction now {};
        ::sigaction(sig, nullptr, &now);
        return now.sa_handler;
    };
    const int status = in_child([] { ::signal(SIGUSR2, [](int) {}); },
                                [&] {
                                    const auto own = handler_of(SIGUSR2);
                                    if (handler_of(SIGUSR1) != SIG_DFL) return false;
                                    {
                                        const io::SignalGuardKeeper keep;
                                        const auto guard = handler_of(SIGUSR1);
                                        if (guard == SIG_DFL || handler_of(SIGUSR2) != own) return false;
                                        for (int i = 0; i < 3; ++i)
                                            if (!write_through(dir / (std::to_string(i) + ".smf"), "x") ||
                                                handler_of(SIGUSR1) != guard)
                                                return false;
                                    }
                                    return handler_of(SIGUSR1) == SIG_DFL && handler_of(SIGUSR2) == own;
                                });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the handlers came and went per file, or were not restored";
    // Under a keeper: a pending temporary is removed by a signal, and the
    // signal still ends the process; with nothing pending it ends it too.
    for (const bool pending : {true, false}) {
        TempDir out;
        const int ended = in_child([] {},
                                   [&] {
                                       const io::SignalGuardKeeper keep;
                                       io::OutputFile file;
                                       if (pending && file.open((out / "x.smf").c_str()) != io::no_cause) return false;
                                       ::raise(SIGTERM);
                                       return false;
                                   });
        ASSERT_TRUE(WIFSIGNALED(ended)) << "pending " << pending;
        EXPECT_EQ(WTERMSIG(ended), SIGTERM);
        EXPECT_TRUE(out.entries().empty()) << out.entries().size() << " left";
    }
}

#else

TEST(OutputFile, ReadOnlyFileIsRefused) {
    TempDir dir;
    write_file(dir / "x.smf", "theirs");
    fs::permissions(dir.path() / "x.smf", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(write_through(dir / "x.smf", "new content"));
    EXPECT_EQ(read_file(dir / "x.smf"), "theirs");
    fs::permissions(dir.path() / "x.smf", fs::perms::owner_all);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"x.smf"});
}

#endif

}  // namespace
