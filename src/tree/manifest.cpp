// SPDX-License-Identifier: MIT
#include "tree/manifest.hpp"

#include <chrono>
#include <cstdint>
#include <utility>
#include <nlohmann/json.hpp>

#include "tree/system.hpp"

namespace facetor::tree {
namespace {

// Turns a run's record into JSON text and back, and supplies the shard file names and the time
// stamps that go with it. Writing takes one pass over the entries, which builds the file list and
// sums the totals together; reading rebuilds options and entries but passes over the totals. Both
// directions share this table, whose order must match the enumerators of Status, since a status is
// cast to an index here and an index back to a status.
constexpr const char* status_names[] = {"converted", "converted-with-warnings", "skipped", "failed"};

// Sums gathered by manifest_json while it walks the entries. by_status is indexed by the Status
// value, so its length has to follow status_names.
struct Totals {
    std::uint64_t files = 0, input_bytes = 0, output_bytes = 0, warnings = 0;
    std::uint64_t by_status[4] = {};
    std::int64_t faces_announced = 0, faces_kept = 0;
};

// A whole number of the manifest as the type that holds it.  nlohmann's get
// would convert a number written with a fraction or an exponent (1e99) by a
// cast, undefined where it does not fit; a manifest is anyone's text, so
// such a number, or one out of the type's range, is a manifest that does not
// hold what ours hold (nlohmann's own exception, caught by the reader).
template <typename T>
T whole(const nlohmann::json& v) {
    // The unsigned test comes first because nlohmann also answers is_number_integer for unsigned
    // values: 18446744073709551615 taken as int64_t would turn into -1 and pass. A float fits
    // nothing, and -1 is refused for an unsigned T.
    const bool fits = v.is_number_unsigned()  ? std::in_range<T>(v.get<std::uint64_t>())
                      : v.is_number_integer() ? std::in_range<T>(v.get<std::int64_t>())
                                              : false;
    if (!fits) throw nlohmann::json::type_error::create(302, "not a whole number in range", &v);
    return v.get<T>();
}

// at() throws on a missing key and get on a wrong type, so a digest is either whole or ends the
// read in read_manifest's catch.
FileDigest digest_of(const nlohmann::json& j) {
    return FileDigest{j.at("path").get<std::string>(), whole<std::uint64_t>(j.at("size")),
                      j.at("sha256").get<std::string>()};
}

// Absent and null both mean no file, because manifest_json writes null for a missing output or log
// but leaves the "merged" key out.
std::optional<FileDigest> optional_digest(const nlohmann::json& j, const char* key) {
    if (!j.contains(key) || j.at(key).is_null()) return std::nullopt;
    return digest_of(j.at(key));
}

}  // namespace

const char* status_name(Status status) { return status_names[static_cast<int>(status)]; }

// The match is exact, case included; any other text gives nullopt, which read_manifest turns into
// a failure.
std::optional<Status> parse_status(const std::string& name) {
    for (int i = 0; i < 4; ++i)
        if (name == status_names[i]) return static_cast<Status>(i);
    return std::nullopt;
}

// ordered_json keeps keys in the order they are inserted, so the order of the statements below is
// the order of the text.
std::string manifest_json(const Manifest& m) {
    using Json = nlohmann::ordered_json;
    auto digest = [](const std::optional<FileDigest>& d) {
        return d ? Json{{"path", d->path}, {"size", d->size}, {"sha256", d->sha256}} : Json(nullptr);
    };
    Totals t;
    Json files = Json::array();
    for (const Entry& e : m.files) {
        Json f = {{"path", e.relative}, {"input", digest(e.input)}, {"output", digest(e.output)}, {"log", digest(e.log)}};
        if (e.merged) f["merged"] = digest(e.merged);
        f["status"] = status_name(e.status);
        if (!e.error.empty()) f["error"] = e.error;
        Json warnings = Json::object();
        for (const auto& [kind, count] : e.warnings) {
            warnings[kind] = count;
            // Adds occurrences, not kinds: counts of 2 and 3 under two kinds add 5 to the total.
            t.warnings += count;
        }
        f["check"] = {{"outcome", e.outcome},           {"faces_announced", e.faces_announced},
                      {"faces_kept", e.faces_kept},     {"smf_vertices", e.smf_vertices},
                      {"smf_faces", e.smf_faces},       {"warnings", std::move(warnings)}};
        files.push_back(std::move(f));
        ++t.files;
        ++t.by_status[static_cast<int>(e.status)];
        t.input_bytes += e.input.size;
        // Only converted outputs count towards output_bytes; the sizes of logs and merged files
        // are in no total.
        if (e.output) t.output_bytes += e.output->size;
        t.faces_announced += e.faces_announced;
        t.faces_kept += e.faces_kept;
    }
    Json totals = {{"files", t.files}};
    // All four statuses get a key, those with a count of 0 too.
    for (int i = 0; i < 4; ++i) totals[status_names[i]] = t.by_status[i];
    totals["input_bytes"] = t.input_bytes;
    totals["output_bytes"] = t.output_bytes;
    totals["faces_announced"] = t.faces_announced;
    totals["faces_kept"] = t.faces_kept;
    totals["warnings"] = t.warnings;
    // A count of 0 stands for the whole tree and is written as null, which read_manifest takes
    // back as index 0 and count 0.
    const Json shard = m.options.shard_count > 0
                           ? Json{{"index", m.options.shard_index}, {"count", m.options.shard_count}}
                           : Json(nullptr);
    Json j = {
        {"schema", manifest_schema_id},
        {"generator", m.generator},
        {"source", m.source},
        {"destination", m.destination},
        {"options",
         {{"format", m.options.format},
          {"log", m.options.log},
          {"on_drop", m.options.on_drop},
          {"rewrite", m.options.rewrite},
          {"shard", shard}}},
        {"started", m.started},
        {"finished", m.finished},
        {"interrupted", m.interrupted},
        {"files", std::move(files)},
        {"totals", std::move(totals)},
    };
    // Written only when given, so that a manifest of the other options stays as it was.
    if (m.options.contents) j["options"]["contents"] = true;
    // A path that is not UTF-8 (a Linux name may be any bytes) is written
    // with U+FFFD for each byte that is not: JSON holds only Unicode.
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool read_manifest(const std::string& path, Manifest& m, std::string& why, std::uint64_t max_bytes) {
    std::string text;
    if (!read_regular_file(path, max_bytes, text, why)) return false;
    // With exceptions switched off, bad text comes back as a discarded value, so it must be tested
    // before anything is looked up in it.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        why = "is not JSON";
        return false;
    }
    try {
        // Tested before m is touched, so a file with another schema leaves the caller's manifest
        // as it was.
        if (j.at("schema").get<std::string>() != manifest_schema_id) {
            why = "is not a facetor-tree manifest";
            return false;
        }
        // Clears entries from an earlier use, since files are appended below. From here m is
        // filled in place, and a later failure leaves it partly filled: use it only when true is
        // returned.
        m = Manifest{};
        m.generator = j.at("generator").get<std::string>();
        m.source = j.at("source").get<std::string>();
        m.destination = j.at("destination").get<std::string>();
        const auto& o = j.at("options");
        m.options.format = o.at("format").get<std::string>();
        m.options.log = o.at("log").get<bool>();
        m.options.on_drop = o.at("on_drop").get<std::string>();
        // These two keys may be absent and then take the defaults; "contents" is written only when
        // true.
        m.options.rewrite = o.value("rewrite", std::string("none"));
        m.options.contents = o.value("contents", false);
        if (!o.at("shard").is_null()) {
            m.options.shard_index = whole<int>(o.at("shard").at("index"));
            m.options.shard_count = whole<int>(o.at("shard").at("count"));
        }
        m.started = j.at("started").get<std::string>();
        m.finished = j.at("finished").get<std::string>();
        m.interrupted = j.at("interrupted").get<bool>();
        for (const auto& f : j.at("files")) {
            Entry e;
            e.relative = f.at("path").get<std::string>();
            e.input = digest_of(f.at("input"));
            e.output = optional_digest(f, "output");
            e.log = optional_digest(f, "log");
            e.merged = optional_digest(f, "merged");
            const auto status = parse_status(f.at("status").get<std::string>());
            // Caught below like nlohmann's own exceptions, so it ends in the same `why`.
            if (!status) throw std::runtime_error("unknown status");
            e.status = *status;
            if (f.contains("error")) e.error = f.at("error").get<std::string>();
            const auto& c = f.at("check");
            e.outcome = c.at("outcome").get<std::string>();
            e.faces_announced = whole<std::int64_t>(c.at("faces_announced"));
            e.faces_kept = whole<std::int64_t>(c.at("faces_kept"));
            e.smf_vertices = whole<std::int64_t>(c.at("smf_vertices"));
            e.smf_faces = whole<std::int64_t>(c.at("smf_faces"));
            for (const auto& [kind, count] : c.at("warnings").items()) e.warnings[kind] = whole<std::uint64_t>(count);
            m.files.push_back(std::move(e));
        }
    } catch (const std::exception&) {
        why = "does not hold what a facetor-tree manifest holds";
        return false;
    }
    return true;
}

// Index 2 of 4 gives "manifest.shard-2-of-4.json".
std::string shard_manifest_name(int index, int count) {
    return "manifest.shard-" + std::to_string(index) + "-of-" + std::to_string(count) + ".json";
}

std::string utc_now() {
    using namespace std::chrono;
    // Date and time of day both come from this one reading, so they cannot fall on different sides
    // of midnight. For example, 90061 seconds after the epoch is day 1 plus 3661 seconds:
    // 1970-01-02T01:01:01Z.
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss time(now - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

}  // namespace facetor::tree
