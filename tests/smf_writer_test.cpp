#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "smf/smf_writer.hpp"
#include "test_support.hpp"

namespace {

using namespace facetor;
using namespace facetor::testing;
using model::MeshModel;

const std::string empty_smf =
    "; -- Simple Model Format v1.5 [.SMF] --\n"
    ";\n"
    "; [# of Vertices] [# of Faces]\n"
    "0 0\n"
    "; Vertex List [X Y Z]\n"
    "; Does face section contain normal information?\n"
    "1\n"
    "; Does face section contain texture coordinates?\n"
    "1\n"
    "; Face List [Pt1 S1 T1 Pt2 S2 T2 Pt3 S3 T3 N1 N2 N3]\n"
    "; End of .SMF Simple Model Format";

const std::string triangle_smf =
    "; -- Simple Model Format v1.5 [.SMF] --\n"
    ";\n"
    "; [# of Vertices] [# of Faces]\n"
    "3 1\n"
    "; Vertex List [X Y Z]\n"
    "0.000000 0.000000 0.000000\n"
    "1.500000 0.000000 0.000000\n"
    "0.000000 2.000000 -0.250000\n"
    "; Does face section contain normal information?\n"
    "1\n"
    "; Does face section contain texture coordinates?\n"
    "1\n"
    "; Face List [Pt1 S1 T1 Pt2 S2 T2 Pt3 S3 T3 N1 N2 N3]\n"
    "0 0.000000 0.000000 1 1.000000 0.000000 2 0.000000 1.000000 1 1 0\n"
    "; End of .SMF Simple Model Format";

MeshModel triangle_model() {
    MeshModel m;
    size_vertex_array(m, 3);
    size_face_array(m, 1);
    store_vertex(m, 1, 1.5f, 0, 0);
    store_vertex(m, 2, 0, 2, -0.25f);
    store_face_corners(m, 0, 0, 1, 2, 1, 1, 0);
    store_face_texture(m, 0, {0, 0}, {1, 0}, {0, 1});
    return m;
}

const char complete_line[] = ".SMF File Format Write Complete\n";

TEST(SmfWriter, WritesTheTriangleFileByteForByte) {
    TempDir dir;
    CapturedLog log;
    ASSERT_EQ(triangle_smf.size(), 434u);
    ASSERT_TRUE(smf::write_smf_file((dir / "t.smf").c_str(), triangle_model(), log.sink()));
    EXPECT_EQ(read_file(dir / "t.smf"), triangle_smf);
    EXPECT_EQ(log.text(), complete_line);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"t.smf"});  // no temporary left
}

TEST(SmfWriter, EmptyModelGivesThe286ByteFile) {
    TempDir dir;
    CapturedLog log;
    ASSERT_EQ(empty_smf.size(), 286u);
    ASSERT_TRUE(smf::write_smf_file((dir / "e.smf").c_str(), MeshModel{}, log.sink()));
    EXPECT_EQ(read_file(dir / "e.smf"), empty_smf);
}

TEST(SmfWriter, UnfilledElementsAreWrittenAsZeros) {
    MeshModel m;
    size_vertex_array(m, 2);
    size_face_array(m, 1);
    CapturedLog out;
    smf::write_smf_body(out.sink(), m);
    const std::string text = out.text();
    EXPECT_NE(text.find("2 1\n; Vertex List [X Y Z]\n0.000000 0.000000 0.000000\n0.000000 0.000000 0.000000\n"),
              std::string::npos);
    EXPECT_NE(text.find("]\n0 0.000000 0.000000 0 0.000000 0.000000 0 0.000000 0.000000 0 0 0\n; End"),
              std::string::npos);
}

TEST(SmfWriter, ReplacesAnExistingFileWhole) {
    TempDir dir;
    CapturedLog log;
    for (const std::string& old : {std::string(10000, 'x'), std::string("short")}) {
        write_file(dir / "o.smf", old);
        ASSERT_TRUE(smf::write_smf_file((dir / "o.smf").c_str(), MeshModel{}, log.sink()));
        EXPECT_EQ(read_file(dir / "o.smf"), empty_smf);
    }
}

TEST(SmfWriter, PathsThatCannotBeOpenedFailWithoutLogging) {
    TempDir dir;
    CapturedLog log;
    std::vector<std::string> cases = {dir / "missing/out.smf", dir.path().string()};
#ifndef _WIN32
    cases.push_back("/dev/full");
#endif
    for (const auto& path : cases) {
        EXPECT_FALSE(smf::write_smf_file(path.c_str(), triangle_model(), log.sink())) << path;
    }
    EXPECT_EQ(log.text(), "");
    EXPECT_TRUE(dir.entries().empty());
}

TEST(SmfWriter, NonRegularTargetsAreWrittenInPlace) {
    CapturedLog log;
#ifdef _WIN32
    const char* null_device = "NUL";
#else
    const char* null_device = "/dev/null";
#endif
    EXPECT_TRUE(smf::write_smf_file(null_device, triangle_model(), log.sink()));
    EXPECT_EQ(log.text(), complete_line);
}

TEST(SmfWriter, NewFileGetsFopenPermissionsAndExistingFileKeepsItsOwn) {
    SKIP_ON_WINDOWS("no POSIX permission bits");
    TempDir dir;
    CapturedLog log;
    const mode_t old_mask = ::umask(027);
    ASSERT_TRUE(smf::write_smf_file((dir / "new.smf").c_str(), MeshModel{}, log.sink()));
    write_file(dir / "old.smf", "old");
    ::chmod((dir / "old.smf").c_str(), 0604);
    ASSERT_TRUE(smf::write_smf_file((dir / "old.smf").c_str(), MeshModel{}, log.sink()));
    ::umask(old_mask);

    struct stat st {};
    ASSERT_EQ(::stat((dir / "new.smf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(::stat((dir / "old.smf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST(SmfWriter, ThroughASymbolicLinkTheTargetIsReplacedAndTheLinkStays) {
    SKIP_ON_WINDOWS("symbolic links need privileges there");
    TempDir dir;
    CapturedLog log;
    fs::create_directory(dir.path() / "real");
    write_file(dir / "real/target.smf", "old");
    fs::create_symlink("real/target.smf", dir.path() / "link.smf");
    ASSERT_TRUE(smf::write_smf_file((dir / "link.smf").c_str(), MeshModel{}, log.sink()));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.smf"));
    EXPECT_EQ(read_file(dir / "real/target.smf"), empty_smf);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"link.smf", "real"}));
}

#ifndef _WIN32
// Runs `body` in a child process whose files may grow to `limit` bytes and
// returns the child's wait status.
template <class Body>
int in_child_with_file_limit(rlim_t limit, bool ignore_sigxfsz, Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (ignore_sigxfsz) ::signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

MeshModel large_model() {
    MeshModel m;
    size_vertex_array(m, 100000);  // about 2.7 MB of vertex lines
    return m;
}

TEST(SmfWriter, FailedWriteLeavesTheExistingFileAsItWas) {
    TempDir dir;
    write_file(dir / "keep.smf", "precious");
    const std::string path = dir / "keep.smf";
    const int status = in_child_with_file_limit(1 << 20, true, [&] {
        CapturedLog log;
        return smf::write_smf_file(path.c_str(), large_model(), log.sink());
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the write should have been reported as failed";
    EXPECT_EQ(read_file(path), "precious");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"keep.smf"});
}

TEST(SmfWriter, SignalDuringTheWriteRemovesTheTemporaryFile) {
    TempDir dir;
    write_file(dir / "keep.smf", "precious");
    const std::string path = dir / "keep.smf";
    // Exceeding the file size limit raises SIGXFSZ in the middle of a write.
    const int status = in_child_with_file_limit(1 << 20, false, [&] {
        CapturedLog log;
        return smf::write_smf_file(path.c_str(), large_model(), log.sink());
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(read_file(path), "precious");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"keep.smf"});
}

#else
TEST(SmfWriter, FailedWriteLeavesTheExistingFileAsItWas) {
    GTEST_SKIP() << "not on Windows: needs fork and file size limits (POSIX)";
}
#endif

}  // namespace
