// SPDX-License-Identifier: MIT
#include "tree/tree_run.hpp"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "convert/convert.hpp"
#include "formats/format.hpp"
#include "io/cause.hpp"
#include "io/output_file.hpp"
#include "io/platform.hpp"
#include "program/options.hpp"
#include "tree/convert_file.hpp"
#include "tree/options.hpp"
#include "tree/plan.hpp"
#include "tree/sha256.hpp"
#include "tree/system.hpp"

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
// paths and options, every file of the size recorded, and the input the
// bytes it was when converted.  The input is read for its digest only when
// sizes and times leave doubt: when it was modified or changed (a status
// change: what `cp -p`, `rsync -a` and tar cannot set back) no earlier
// than an output was written.
bool still_current(const Entry& e, const Job& job) {
    if (e.status != Status::converted && e.status != Status::converted_with_warnings) return false;
    if (e.input.path != job.input || !e.output || e.output->path != job.output) return false;
    if (job.log.empty() != !e.log || (e.log && e.log->path != job.log)) return false;
    if (job.merged.empty() != !e.merged || (e.merged && e.merged->path != job.merged)) return false;
    FileTimes input;
    if (!file_times(job.input, input) || input.size != e.input.size) return false;
    bool doubt = false;
    for (const auto& d : {e.output, e.log, e.merged}) {
        if (!d) continue;
        FileTimes out;
        if (!file_times(d->path, out) || out.size != d->size) return false;
        // A coarse clock may give both one time: that is doubt too.
        if (input.modified >= out.modified || input.changed >= out.modified) doubt = true;
    }
    if (!doubt) return true;
    std::string sha256;
    std::uint64_t size = 0;
    return hash_file(job.input, sha256, size) && size == e.input.size && sha256 == e.input.sha256;
}

// Writes `text` to `path` through the checked output file.
io::Cause write_text_file(const std::string& path, const std::string& text) {
    io::OutputFile file;
    if (const io::Cause c = file.open(path.c_str()); c != io::no_cause) return c;
    file.sink().write(text);
    return file.commit();
}

// Runs `work` on each index of `order` on `threads` threads, in the order
// given, until all are done, an interrupt arrives or `work` throws.  What
// a thread throws (std::bad_alloc) stops the others and is thrown again
// here once all are joined; so is a thread that cannot be started.
template <class Work>
void run_pool(const std::vector<std::size_t>& order, unsigned threads, Work work) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex failure_mutex;
    std::exception_ptr failure;
    auto worker = [&] {
        try {
            while (!stop.load() && interrupt_signal() == 0) {
                const std::size_t at = next.fetch_add(1);
                if (at >= order.size()) return;
                work(order[at]);
            }
        } catch (...) {
            const std::lock_guard hold(failure_mutex);
            if (!failure) failure = std::current_exception();
            stop = true;
        }
    };
    std::vector<std::thread> pool;
    const unsigned n = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(order.size())));
    try {
        pool.reserve(n);
        for (unsigned i = 1; i < n; ++i) pool.emplace_back(worker);
    } catch (...) {
        const std::lock_guard hold(failure_mutex);
        if (!failure) failure = std::current_exception();
        stop = true;
    }
    if (!stop) worker();
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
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

// The shard manifests in DST, by their count of shards; false after
// saying why (one cannot be read, or holds another shard's manifest).
bool read_shards(const std::string& destination, std::map<int, std::vector<Manifest>>& by_count) {
    std::error_code ec;
    for (fs::directory_iterator it(path_of(destination), ec), end; !ec && it != end; it.increment(ec)) {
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
            return false;
        }
        if (m.options.shard_index != k || m.options.shard_count != n) {
            say("facetor-tree: " + text_of(it->path()) + " holds another shard's manifest\n");
            return false;
        }
        by_count[n].push_back(std::move(m));
    }
    if (ec) {
        say("facetor-tree: " + destination + ": " + io::describe(io::cause_of(ec)).c_str() + "\n");
        return false;
    }
    return true;
}

// Whether the manifests are every shard of one split; false after saying
// what is missing or mixed.
bool one_whole_split(const std::string& destination, const std::map<int, std::vector<Manifest>>& by_count) {
    if (by_count.size() != 1) {
        say(by_count.empty() ? "facetor-tree: no shard manifests in " + destination + "\n"
                             : "facetor-tree: " + destination + " holds shard manifests of different splits\n");
        return false;
    }
    const auto& [count, shards] = *by_count.begin();
    if (shards.size() == static_cast<std::size_t>(count)) return true;
    std::string missing;
    for (int k = 1; k <= count; ++k)
        if (std::none_of(shards.begin(), shards.end(), [k](const Manifest& m) { return m.options.shard_index == k; }))
            missing += " " + std::to_string(k);
    say("facetor-tree: shards missing of " + std::to_string(count) + ":" + missing + "\n");
    return false;
}

// The shards' manifests as one, its entries sorted; false after saying why
// they do not belong together.
bool joined_manifest(const std::vector<Manifest>& shards, Manifest& whole) {
    whole = shards.front();
    whole.options.shard_index = whole.options.shard_count = 0;
    whole.files.clear();
    whole.interrupted = false;
    for (const Manifest& m : shards) {
        RunOptions a = m.options;
        a.shard_index = a.shard_count = 0;
        if (!(a == whole.options) || m.source != whole.source || m.destination != whole.destination) {
            say("facetor-tree: the shards were run with different sources, destinations or options\n");
            return false;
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
            return false;
        }
    }
    return true;
}

int join(const Options& o, const PageHook& hook) {
    const std::string destination = without_trailing_separators(o.destination);
    std::map<int, std::vector<Manifest>> by_count;
    Manifest whole;
    if (!read_shards(destination, by_count) || !one_whole_split(destination, by_count) ||
        !joined_manifest(by_count.begin()->second, whole))
        return 2;
    const std::string path = destination + "/" + manifest_name;
    if (is_other_than_file(path)) {
        say("facetor-tree: " + path + ": not a regular file\n");
        return 2;
    }
    if (const io::Cause c = write_text_file(path, manifest_json(whole)); c != io::no_cause) {
        say("facetor-tree: " + path + ": " + io::describe(c).c_str() + "\n");
        return 2;
    }
    // The page of the whole tree, from the joined manifest: nothing is
    // converted here, and the page reads again only inputs under SRC that
    // are regular files of their recorded sizes.
    if (hook.write_page && o.page) hook.write_page(path_of(destination), whole, {}, {});
    if (!o.quiet)
        say("facetor-tree: " + std::to_string(by_count.begin()->first) + " shards, " +
            std::to_string(whole.files.size()) + " files joined into " + path + "\n");
    list_failures(whole.files);
    return exit_status(whole.files, !whole.interrupted);
}

// One run over SRC into DST, step by step: the plan, the entries that
// still stand, the conversions, the manifest and the page, the summary.
class TreeRun {
public:
    TreeRun(const Options& o, const PageHook& hook) : o_(o), hook_(hook) {}

    int run() {
        started_ = utc_now();
        if (const int refused = make_the_plan(); refused != 0) return refused;
        take_previous_entries();
        hold_interrupts();
        sort_out_current();
        convert_all();
        return finish();
    }

private:
    // 0, or 2 after saying why nothing is done.
    int make_the_plan() {
        PlanRequest request;
        request.source = o_.source;
        request.destination = o_.destination;
        // smf-garland is SMF too, in Garland's dialect.
        format_ = o_.format;
        request.extension = !format_ || *format_ == formats::Format::smf_garland ? ".smf" : "." + o_.run.format;
        request.keep_logs = o_.run.log;
        request.merge_first = o_.run.rewrite != "none";
        request.shard_index = o_.run.shard_index;
        request.shard_count = o_.run.shard_count;
        std::string why;
        if (!make_plan(request, plan_, why)) {
            say("facetor-tree: " + why + "; nothing done\n");
            return 2;
        }
        destination_ = without_trailing_separators(o_.destination);
        own_manifest_ = destination_ + "/" +
                        (o_.run.shard_count > 0 ? shard_manifest_name(o_.run.shard_index, o_.run.shard_count)
                                                : manifest_name);
        if (is_other_than_file(own_manifest_)) {
            say("facetor-tree: " + own_manifest_ + " is not a regular file; nothing done\n");
            return 2;
        }
        std::error_code ec;
        fs::create_directories(path_of(destination_), ec);
        if (ec) {
            say("facetor-tree: " + destination_ + ": " + io::describe(io::cause_of(ec)).c_str() + "; nothing done\n");
            return 2;
        }
        remove_stale_temporaries();
        return 0;
    }

    // What a run killed outright left in the folders this one writes to.
    void remove_stale_temporaries() const {
        std::set<std::string> folders{destination_};
        for (const Job& job : plan_.jobs)
            for (const std::string* out : {&job.output, &job.log, &job.merged})
                if (const auto slash = out->rfind('/'); slash != std::string::npos) folders.insert(out->substr(0, slash));
        remove_abandoned_temporaries({folders.begin(), folders.end()});
    }

    // The entries of earlier runs (this shard's own manifest, else the
    // joined one) made with the same options, for what is up to date.
    void take_previous_entries() {
        if (o_.force) return;
        for (const std::string& path : {own_manifest_, destination_ + "/" + manifest_name}) {
            Manifest m;
            std::string ignored;
            if (!read_manifest(path, m, ignored)) continue;
            // --contents changes what the page takes from each file's read.
            if (m.options.format != o_.run.format || m.options.log != o_.run.log ||
                m.options.on_drop != o_.run.on_drop || m.options.rewrite != o_.run.rewrite ||
                m.options.contents != o_.run.contents)
                continue;
            for (Entry& e : m.files) previous_.emplace(e.relative, std::move(e));
            return;
        }
    }

    // Which jobs are up to date and which are converted, the largest first
    // so that the last files to finish are small ones and no thread waits
    // long for the others.
    void sort_out_current() {
        const std::size_t n = plan_.jobs.size();
        entries_.resize(n);
        reports_.resize(n);
        notes_.resize(n);
        progress_.emplace(n, o_.quiet);
        for (std::size_t i = 0; i < n; ++i) {
            const auto at = previous_.find(plan_.jobs[i].relative);
            if (at != previous_.end() && still_current(at->second, plan_.jobs[i])) {
                entries_[i] = at->second;
                progress_->done(*entries_[i], true);
            } else {
                order_.push_back(i);
            }
        }
        std::stable_sort(order_.begin(), order_.end(),
                         [&](std::size_t a, std::size_t b) { return plan_.jobs[a].size > plan_.jobs[b].size; });
    }

    void convert_all() {
        threads_ = std::min(max_threads, o_.jobs > 0 ? o_.jobs : available_processors());
        on_drop_ = o_.on_drop;
        const Rewrite rewrite = o_.rewrite;
        if (on_drop_ == OnDrop::stop && !order_.empty() && check_before_converting()) return;
        run_pool(order_, threads_, [&](std::size_t i) {
            ConvertedHook picture;
            if (hook_.file_read && o_.page)
                picture = [&](const Entry& e, const report::FileReport& r, const model::MeshModel* m,
                              std::string_view bytes) { return hook_.file_read(path_of(destination_), e, r, m, bytes); };
            Converted c =
                convert_file(plan_.jobs[i], format_, on_drop_, rewrite, picture, o_.page && o_.run.contents);
            progress_->done(c.entry, false);
            entries_[i] = std::move(c.entry);
            reports_[i] = std::move(c.report);
            notes_[i] = std::move(c.page_note);
        });
        progress_->finish();
    }

    // --on-drop stop: every file is checked before any is converted; true
    // when one that would lose anything stopped them all.
    bool check_before_converting() {
        std::vector<std::optional<Converted>> checked(plan_.jobs.size());
        run_pool(order_, threads_, [&](std::size_t i) { checked[i] = check_file(plan_.jobs[i]); });
        std::string held;
        for (const std::size_t i : order_)
            if (checked[i] && checked[i]->report.outcome != report::Outcome::clean)
                held += "facetor-tree: would lose geometry: " + plan_.jobs[i].input + "\n";
        if (held.empty()) return false;
        for (const std::size_t i : order_)
            if (checked[i]) {
                entries_[i] = checked[i]->entry;
                reports_[i] = std::move(checked[i]->report);
            }
        say(held + "facetor-tree: --on-drop stop: nothing converted\n");
        progress_->finish();
        return true;
    }

    // The manifest, the page and the summary; the status, or the end by
    // the signal that interrupted the run.
    int finish() {
        const int signal = interrupt_signal();
        Manifest manifest;
        manifest.generator = std::string("facetor-tree ") + convert::version_text;
        manifest.source = without_trailing_separators(o_.source);
        manifest.destination = destination_;
        manifest.options = o_.run;
        manifest.started = started_;
        manifest.finished = utc_now();
        std::vector<report::FileReport> read;
        std::vector<std::string> notes;
        std::size_t missing = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i])
                manifest.files.push_back(std::move(*entries_[i]));
            else
                ++missing;
            if (reports_[i]) {
                read.push_back(std::move(*reports_[i]));
                notes.push_back(std::move(notes_[i]));
            }
        }
        manifest.interrupted = missing > 0;
        if (const io::Cause c = write_text_file(own_manifest_, manifest_json(manifest)); c != io::no_cause) {
            say("facetor-tree: " + own_manifest_ + ": cannot be written: " + io::describe(c).c_str() + "\n");
            if (signal != 0) end_by_signal(signal);
            return c == io::system_cause(ENOMEM) ? 2 : 1;  // out of memory, as everywhere else
        }
        // An interrupted run ends without the page; a signal during the page ends it too.
        if (hook_.write_page && o_.page && signal == 0) hook_.write_page(path_of(destination_), manifest, read, notes);
        const int stop = signal != 0 ? signal : interrupt_signal();
        summarise(manifest, missing);
        if (stop != 0) end_by_signal(stop);
        return exit_status(manifest.files, plan_.trouble.empty() && missing == 0);
    }

    void summarise(const Manifest& manifest, std::size_t missing) const {
        for (const std::string& t : plan_.trouble) say("facetor-tree: cannot read " + t + "\n");
        list_failures(manifest.files);
        const std::size_t n = plan_.jobs.size();
        if (!o_.quiet || missing > 0) {
            std::size_t by[4] = {};
            for (const Entry& e : manifest.files) ++by[static_cast<int>(e.status)];
            std::string summary = "facetor-tree: " + std::to_string(n) + " files: " + std::to_string(by[0]) +
                                  " converted, " + std::to_string(by[1]) + " converted with losses, " +
                                  std::to_string(by[2]) + " skipped, " + std::to_string(by[3]) + " failed";
            if (missing > 0) summary += ", " + std::to_string(missing) + " not done (interrupted)";
            if (n > order_.size()) summary += "; " + std::to_string(n - order_.size()) + " were up to date";
            say(summary + "\n");
        }
        if (on_drop_ == OnDrop::skip) {
            std::string skipped;
            for (const Entry& e : manifest.files)
                if (e.status == Status::skipped) skipped += "facetor-tree: skipped: " + e.input.path + "\n";
            say(skipped);
        }
    }

    const Options& o_;
    const PageHook& hook_;
    std::string started_, destination_, own_manifest_;
    std::optional<formats::Format> format_;
    Plan plan_;
    std::map<std::string, Entry> previous_;
    std::vector<std::optional<Entry>> entries_;
    std::vector<std::optional<report::FileReport>> reports_;
    std::vector<std::string> notes_;  // what the page hook returned for each file read
    std::vector<std::size_t> order_;  // the jobs converted in this run
    std::optional<Progress> progress_;
    unsigned threads_ = 1;
    OnDrop on_drop_ = OnDrop::convert;
};

}  // namespace

int run_tree(int argc, const char* const* argv, program::Streams streams, const PageHook& hook) {
    Options o;
    if (const auto early = program::early_status(program::ProgramId::tree, parse_options(argc, argv, o, streams)))
        return *early;
    // What follows says what it has to say on standard error itself.
    static_cast<void>(streams.err.flush());
    // Out of memory ends the process in the programs' entry, with a word and
    // status 2; so does a thread that cannot be started (std::system_error,
    // which run_pool throws on once the threads it started are joined).
    // Thousands of outputs, one after another on each thread: the signal
    // guard's handlers go in once for the run.
    const io::SignalGuardKeeper keep_guard;
    if (o.join) return join(o, hook);
    return TreeRun(o, hook).run();
}

}  // namespace facetor::tree
