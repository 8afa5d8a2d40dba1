// SPDX-License-Identifier: MIT
// Conversions as values: several in one process, one after another or at
// the same time on several threads, each giving exactly the bytes that a
// facetor process of its own gives.  Run under ThreadSanitizer too (the
// tsan preset), where any state that two runs share shows as a race.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/conversion_run.hpp"
#include "facetor/facetor.hpp"
#include "test_support.hpp"

namespace {

using namespace facetor;
using namespace facetor::testing;

// An export whose texture vertex list fills entries 0 to 2 of the table.
std::string fills_the_table(int faces) {
    std::string s = "*3DSMAX_ASCIIEXPORT\t200\n*GEOMOBJECT {\n\t*NODE_NAME \"filler\"\n\t*MESH {\n";
    s += "\t\t*MESH_NUMVERTEX 3\n\t\t*MESH_NUMFACES " + std::to_string(faces) + "\n";
    s += "\t\t*MESH_VERTEX_LIST {\n\t\t\t*MESH_VERTEX 0\t1.0\t2.0\t3.0\n\t\t\t*MESH_VERTEX 1\t-1.5\t0.25\t8\n";
    s += "\t\t\t*MESH_VERTEX 2\t4\t5\t6\n\t\t}\n\t\t*MESH_FACE_LIST {\n";
    for (int i = 0; i < faces; ++i)
        s += "\t\t\t*MESH_FACE " + std::to_string(i) + ": A: 0 B: 1 C: 2 AB: 1 BC: 0 CA: 1\n";
    s += "\t\t}\n\t\t*MESH_TVERTLIST {\n\t\t\t*MESH_TVERT 0\t0.125\t0.5\t0\n\t\t\t*MESH_TVERT 1\t0.75\t0.25\t0\n";
    s += "\t\t\t*MESH_TVERT 2\t0.375\t0.875\t0\n\t\t}\n\t\t*MESH_TFACELIST {\n";
    for (int i = 0; i < faces; ++i) s += "\t\t\t*MESH_TFACE " + std::to_string(i) + "\t0\t1\t2\n";
    return s + "\t\t}\n\t}\n}\n";
}

// One whose texture faces read entries 0 to 2 without a list of its own:
// in a run of its own they are zeros; a table carried over from another
// run would give it that run's values.
std::string reads_the_table(int faces) {
    std::string s = "*3DSMAX_ASCIIEXPORT\t200\n*GEOMOBJECT {\n\t*NODE_NAME \"reader\"\n\t*MESH {\n";
    s += "\t\t*MESH_NUMVERTEX 3\n\t\t*MESH_NUMFACES " + std::to_string(faces) + "\n";
    s += "\t\t*MESH_VERTEX_LIST {\n\t\t\t*MESH_VERTEX 0\t7\t7\t7\n\t\t\t*MESH_VERTEX 1\t8\t8\t8\n";
    s += "\t\t\t*MESH_VERTEX 2\t9\t9\t9\n\t\t}\n\t\t*MESH_FACE_LIST {\n";
    for (int i = 0; i < faces; ++i)
        s += "\t\t\t*MESH_FACE " + std::to_string(i) + ": A: 2 B: 1 C: 0 AB: 0 BC: 0 CA: 0\n";
    s += "\t\t}\n\t\t*MESH_TFACELIST {\n";
    for (int i = 0; i < faces; ++i) s += "\t\t\t*MESH_TFACE " + std::to_string(i) + "\t2\t1\t0\n";
    return s + "\t\t}\n\t}\n}\n";
}

struct Job {
    std::string input, output;
    std::string smf, log;  // what a facetor process of its own writes
};

std::vector<Job> jobs_in(const TempDir& dir, int faces) {
    std::vector<Job> jobs = {{dir / "filler.ase", dir / "filler.smf", {}, {}},
                             {dir / "reader.ase", dir / "reader.smf", {}, {}}};
    write_file(jobs[0].input, fills_the_table(faces));
    write_file(jobs[1].input, reads_the_table(faces));
    for (Job& job : jobs) {
        const ProgramRun alone = run_facetor({job.input, job.output});
        EXPECT_EQ(alone.status, 0) << alone.output;
        job.smf = read_file(job.output);
        job.log = alone.output;
        fs::remove(job.output);
    }
    EXPECT_NE(jobs[1].smf.find(" 0.000000 0.000000 "), std::string::npos);  // its texture values are zeros
    return jobs;
}

// Converts one job in this process, in a run of its own.
void convert(const Job& job, std::string& smf, std::string& log) {
    const char* argv[] = {"facetor", job.input.c_str(), job.output.c_str()};
    CapturedLog captured;
    const auto run = std::make_unique<Conversion>();
    EXPECT_EQ(driver::run_conversion(3, argv, *run, captured.sink()), 0);
    log = captured.text();
    smf = read_file(job.output);
}

TEST(Conversions, OneAfterAnotherInOneProcessShareNothing) {
    TempDir dir;
    const std::vector<Job> jobs = jobs_in(dir, 4);
    for (int round = 0; round < 2; ++round) {  // the reader after the filler, and again
        for (const Job& job : jobs) {
            std::string smf, log;
            convert(job, smf, log);
            EXPECT_EQ(smf, job.smf) << job.input;
            EXPECT_EQ(log, job.log) << job.input;
        }
    }
}

TEST(Conversions, TwoThreadsAtOnceEachWriteWhatFacetorWrites) {
    TempDir dir;
    const std::vector<Job> jobs = jobs_in(dir, 20000);  // long enough for the two runs to overlap
    std::vector<std::thread> threads;
    std::vector<int> mismatches(jobs.size(), 0);
    for (std::size_t t = 0; t < jobs.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 6; ++round) {
                std::string smf, log;
                convert(jobs[t], smf, log);
                mismatches[t] += smf != jobs[t].smf || log != jobs[t].log;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (std::size_t t = 0; t < jobs.size(); ++t) EXPECT_EQ(mismatches[t], 0) << jobs[t].input;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"filler.ase", "filler.smf", "reader.ase", "reader.smf"}));
}

}  // namespace
