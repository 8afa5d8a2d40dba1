// SPDX-License-Identifier: MIT
#include "tree/tree_run.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "formats/format.hpp"
#include "io/output_file.hpp"
#include "io/platform.hpp"
#include "tree/convert_file.hpp"
#include "program/options.hpp"
#include "tree/options.hpp"
#include "tree/plan.hpp"
#include "tree/system.hpp"
#include "tree/version.hpp"

namespace facetor::tree {
namespace fs = std::filesystem;
namespace {

// Each thread holds at most two temporary files at a time (a log and an
// output), and the output file's signal guard has room for
// io::max_pending_temporaries at once.
constexpr unsigned max_threads = io::max_pending_temporaries / 2;

void say(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::string with_commas(std::int64_t n) {
    const std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out = n < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string describe(const Entry& e) {
    switch (e.status) {
        case Status::converted:
            return with_commas(e.faces_kept) + (e.faces_kept == 1 ? " face" : " faces");
        case Status::converted_with_warnings:
            return with_commas(e.faces_kept) + " of " + with_commas(e.faces_announced) + " faces kept";
        case Status::skipped: {
            std::uint64_t n = 0;
            for (const auto& [kind, count] : e.warnings) n += count;
            return "skipped: " + std::to_string(n) + (n == 1 ? " warning" : " warnings");
        }
        case Status::failed:
            return "FAILED: " + e.error;
    }
    return {};
}

// Progress on standard error: one line rewritten in place on a terminal,
// a line per file otherwise, nothing with --quiet.
class Progress {
public:
    Progress(std::size_t total, bool quiet) : total_(total), quiet_(quiet), terminal_(error_is_terminal()) {}
    void done(const Entry& e, bool reused) {
        const std::lock_guard hold(mutex_);
        ++count_;
        if (quiet_) return;
        char counter[48];
        const int width = static_cast<int>(std::to_string(total_).size());
        std::snprintf(counter, sizeof counter, "[%*zu/%zu] ", width, count_, total_);
        const std::string line = counter + e.relative + " \xe2\x80\xa6 " + (reused ? "up to date" : describe(e));
        if (terminal_)
            say("\r" + line + "\x1b[K");
        else
            say(line + "\n");
    }
    void finish() {
        if (terminal_ && !quiet_ && count_ > 0) say("\n");
    }

private:
    std::mutex mutex_;
    std::size_t total_, count_ = 0;
    bool quiet_, terminal_;
};

// Whether the previous run's entry still stands for this job: the same
// paths, options and sizes, and outputs not older than the input.
bool still_current(const Entry& e, const Job& job) {
    if (e.status != Status::converted && e.status != Status::converted_with_warnings) return false;
    if (e.input.path != job.input || !e.output || e.output->path != job.output) return false;
    if (job.log.empty() != !e.log || (e.log && e.log->path != job.log)) return false;
    if (job.merged.empty() != !e.merged || (e.merged && e.merged->path != job.merged)) return false;
    std::error_code ec;
    const fs::path in = path_of(job.input);
    if (fs::file_size(in, ec) != e.input.size || ec) return false;
    const auto input_time = fs::last_write_time(in, ec);
    if (ec) return false;
    for (const auto& d : {e.output, e.log, e.merged}) {
        if (!d) continue;
        const fs::path p = path_of(d->path);
        if (fs::file_size(p, ec) != d->size || ec) return false;
        if (fs::last_write_time(p, ec) < input_time || ec) return false;  // a coarse clock may give both one time
    }
    return true;
}

// Writes `text` to `path` through the checked output file.
bool write_text_file(const std::string& path, const std::string& text) {
    io::OutputFile file;
    if (file.open(path.c_str()) != io::no_cause) return false;
    file.sink().write(text);
    return file.commit() == io::no_cause;
}

// Runs `work` on each index of [0, count) on `threads` threads, the
// indices in the order given, until all are done or an interrupt arrives.
template <class Work>
void run_pool(const std::vector<std::size_t>& order, unsigned threads, Work work) {
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (;;) {
            if (interrupt_signal() != 0) return;
            const std::size_t at = next.fetch_add(1);
            if (at >= order.size()) return;
            work(order[at]);
        }
    };
    std::vector<std::thread> pool;
    const unsigned n = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(order.size())));
    for (unsigned i = 1; i < n; ++i) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
}

int exit_status(const std::vector<Entry>& files, bool complete) {
    if (!complete) return 1;
    for (const Entry& e : files)
        if (e.status != Status::converted) return 1;
    return 0;
}

void list_failures(const std::vector<Entry>& files) {
    std::string text;
    for (const Entry& e : files)
        if (e.status == Status::failed) text += "facetor-tree: failed: " + e.input.path + ": " + e.error + "\n";
    say(text);
}

int join(const Options& o, const PageHook& hook) {
    const std::string destination = without_trailing_separators(o.destination);
    const fs::path dst = path_of(destination);
    std::map<int, std::vector<Manifest>> by_count;
    std::error_code ec;
    for (fs::directory_iterator it(dst, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = text_of(it->path().filename());
        int k = 0, n = 0;
        char tail[8] = {};
        if (std::sscanf(name.c_str(), "manifest.shard-%d-of-%d.%5s", &k, &n, tail) != 3 ||
            std::string_view(tail) != "json" || name != shard_manifest_name(k, n))
            continue;
        Manifest m;
        std::string why;
        if (!read_manifest(text_of(it->path()), m, why)) {
            say("facetor-tree: " + text_of(it->path()) + " " + why + "\n");
            return 2;
        }
        if (m.options.shard_index != k || m.options.shard_count != n) {
            say("facetor-tree: " + text_of(it->path()) + " holds another shard's manifest\n");
            return 2;
        }
        by_count[n].push_back(std::move(m));
    }
    if (ec) {
        say("facetor-tree: " + destination + ": " + io::describe(io::cause_of(ec)).c_str() + "\n");
        return 2;
    }
    if (by_count.size() != 1) {
        say(by_count.empty() ? "facetor-tree: no shard manifests in " + destination + "\n"
                             : "facetor-tree: " + destination + " holds shard manifests of different splits\n");
        return 2;
    }
    auto& [count, shards] = *by_count.begin();
    if (shards.size() != static_cast<std::size_t>(count)) {
        std::string missing;
        for (int k = 1; k <= count; ++k)
            if (std::none_of(shards.begin(), shards.end(),
                             [k](const Manifest& m) { return m.options.shard_index == k; }))
                missing += " " + std::to_string(k);
        say("facetor-tree: shards missing of " + std::to_string(count) + ":" + missing + "\n");
        return 2;
    }
    Manifest whole = shards.front();
    whole.options.shard_index = whole.options.shard_count = 0;
    whole.files.clear();
    whole.interrupted = false;
    for (const Manifest& m : shards) {
        RunOptions a = m.options, b = whole.options;
        a.shard_index = a.shard_count = 0;
        if (!(a == b) || m.source != whole.source || m.destination != whole.destination) {
            say("facetor-tree: the shards were run with different sources, destinations or options\n");
            return 2;
        }
        whole.started = std::min(whole.started, m.started);
        whole.finished = std::max(whole.finished, m.finished);
        whole.interrupted = whole.interrupted || m.interrupted;
        whole.files.insert(whole.files.end(), m.files.begin(), m.files.end());
    }
    std::sort(whole.files.begin(), whole.files.end(),
              [](const Entry& a, const Entry& b) { return a.relative < b.relative; });
    for (std::size_t i = 1; i < whole.files.size(); ++i) {
        if (whole.files[i].relative == whole.files[i - 1].relative) {
            say("facetor-tree: " + whole.files[i].relative + " is in two shards\n");
            return 2;
        }
    }
    if (!write_text_file(destination + "/" + manifest_name, manifest_json(whole))) {
        say("facetor-tree: " + destination + "/" + manifest_name + " cannot be written\n");
        return 2;
    }
    // The page of the whole tree, from the joined manifest (no file is read here).
    if (hook.write_page && o.page) hook.write_page(dst, whole, {});
    if (!o.quiet)
        say("facetor-tree: " + std::to_string(count) + " shards, " + std::to_string(whole.files.size()) +
            " files joined into " + destination + "/" + manifest_name + "\n");
    list_failures(whole.files);
    return exit_status(whole.files, !whole.interrupted);
}

}  // namespace

int run_tree(int argc, const char* const* argv, program::Streams streams, const PageHook& hook) {
    Options o;
    if (const auto early = program::early_status(program::ProgramId::tree, parse_options(argc, argv, o, streams)))
        return *early;
    // What follows says what it has to say on standard error itself.
    static_cast<void>(streams.err.flush());
    if (o.join) return join(o, hook);

    const std::string started = utc_now();
    PlanRequest request;
    request.source = o.source;
    request.destination = o.destination;
    // smf-garland is SMF too, in Garland's dialect.
    const std::optional<formats::Format> format = o.format;
    request.extension = !format || *format == formats::Format::smf_garland ? ".smf" : "." + o.run.format;
    request.keep_logs = o.run.log;
    request.merge_first = o.run.rewrite != "none";
    request.shard_index = o.run.shard_index;
    request.shard_count = o.run.shard_count;
    Plan plan;
    std::string why;
    if (!make_plan(request, plan, why)) {
        say("facetor-tree: " + why + "; nothing done\n");
        return 2;
    }
    const std::string destination = without_trailing_separators(o.destination);
    const std::string own_manifest =
        destination + "/" +
        (o.run.shard_count > 0 ? shard_manifest_name(o.run.shard_index, o.run.shard_count) : manifest_name);
    std::error_code ec;
    fs::create_directories(path_of(destination), ec);
    if (ec) {
        say("facetor-tree: " + destination + ": " + io::describe(io::cause_of(ec)).c_str() + "; nothing done\n");
        return 2;
    }

    // The entries of earlier runs (this shard's own manifest, else the
    // joined one), for what is up to date.
    std::map<std::string, Entry> previous;
    if (!o.force) {
        for (const std::string& path : {own_manifest, destination + "/" + manifest_name}) {
            Manifest m;
            std::string ignored;
            if (!read_manifest(path, m, ignored)) continue;
            if (m.options.format != o.run.format || m.options.log != o.run.log || m.options.on_drop != o.run.on_drop ||
                m.options.rewrite != o.run.rewrite)
                continue;
            for (Entry& e : m.files) previous.emplace(e.relative, std::move(e));
            break;
        }
    }

    hold_interrupts();
    const std::size_t n = plan.jobs.size();
    std::vector<std::optional<Entry>> entries(n);
    std::vector<std::optional<report::FileReport>> reports(n);
    std::vector<std::size_t> order;
    Progress progress(n, o.quiet);
    for (std::size_t i = 0; i < n; ++i) {
        const auto at = previous.find(plan.jobs[i].relative);
        if (at != previous.end() && still_current(at->second, plan.jobs[i])) {
            entries[i] = at->second;
            progress.done(*entries[i], true);
        } else {
            order.push_back(i);
        }
    }
    // The largest first, so that the last files to finish are small ones
    // and no thread waits long for the others.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return plan.jobs[a].size > plan.jobs[b].size; });
    const unsigned threads = std::min(max_threads, o.jobs > 0 ? o.jobs : available_processors());

    const OnDrop on_drop = o.on_drop;
    const Rewrite rewrite = o.rewrite;
    bool stopped = false;
    if (on_drop == OnDrop::stop && !order.empty()) {
        // Every file is checked before any is converted; one that would lose
        // anything stops them all.
        std::vector<std::optional<Converted>> checked(n);
        run_pool(order, threads, [&](std::size_t i) { checked[i] = check_file(plan.jobs[i]); });
        std::string held;
        for (const std::size_t i : order)
            if (checked[i] && checked[i]->report.outcome != report::Outcome::clean) {
                stopped = true;
                held += "facetor-tree: would lose geometry: " + plan.jobs[i].input + "\n";
            }
        if (stopped) {
            for (const std::size_t i : order)
                if (checked[i]) {
                    entries[i] = checked[i]->entry;
                    reports[i] = std::move(checked[i]->report);
                }
            say(held + "facetor-tree: --on-drop stop: nothing converted\n");
        }
    }
    if (!stopped) {
        run_pool(order, threads, [&](std::size_t i) {
            Converted c = convert_file(plan.jobs[i], format, on_drop, rewrite);
            if (hook.file_read && o.page) hook.file_read(path_of(destination), c.entry, c.report, nullptr);
            progress.done(c.entry, false);
            entries[i] = std::move(c.entry);
            reports[i] = std::move(c.report);
        });
    }
    progress.finish();

    const int signal = interrupt_signal();
    Manifest manifest;
    manifest.generator = std::string("facetor-tree ") + version_text;
    manifest.source = without_trailing_separators(o.source);
    manifest.destination = destination;
    manifest.options = o.run;
    manifest.started = started;
    manifest.finished = utc_now();
    std::vector<report::FileReport> read;
    std::size_t missing = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (entries[i])
            manifest.files.push_back(std::move(*entries[i]));
        else
            ++missing;
        if (reports[i]) read.push_back(std::move(*reports[i]));
    }
    manifest.interrupted = missing > 0;
    if (!write_text_file(own_manifest, manifest_json(manifest))) {
        say("facetor-tree: " + own_manifest + " cannot be written\n");
        if (signal != 0) end_by_signal(signal);
        return 1;
    }
    // An interrupted run ends without the page; a signal during the page ends it too.
    if (hook.write_page && o.page && signal == 0) hook.write_page(path_of(destination), manifest, read);
    const int stop = signal != 0 ? signal : interrupt_signal();

    for (const std::string& t : plan.trouble) say("facetor-tree: cannot read " + t + "\n");
    list_failures(manifest.files);
    if (!o.quiet || missing > 0) {
        std::size_t by[4] = {};
        for (const Entry& e : manifest.files) ++by[static_cast<int>(e.status)];
        std::string summary = "facetor-tree: " + std::to_string(n) + " files: " + std::to_string(by[0]) +
                              " converted, " + std::to_string(by[1]) + " converted with losses, " +
                              std::to_string(by[2]) + " skipped, " + std::to_string(by[3]) + " failed";
        if (missing > 0) summary += ", " + std::to_string(missing) + " not done (interrupted)";
        if (n > order.size()) summary += "; " + std::to_string(n - order.size()) + " were up to date";
        say(summary + "\n");
    }
    if (on_drop == OnDrop::skip) {
        std::string skipped;
        for (const Entry& e : manifest.files)
            if (e.status == Status::skipped) skipped += "facetor-tree: skipped: " + e.input.path + "\n";
        say(skipped);
    }
    if (stop != 0) end_by_signal(stop);
    return exit_status(manifest.files, plan.trouble.empty() && missing == 0);
}

}  // namespace facetor::tree
