// SPDX-License-Identifier: MIT
#include "tree/manifest.hpp"

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "report/report_output.hpp"

namespace facetor::tree {
namespace {

using report::json_string;

constexpr const char* status_names[] = {"converted", "converted-with-warnings", "skipped", "failed"};

struct Totals {
    std::uint64_t files = 0, input_bytes = 0, output_bytes = 0, warnings = 0;
    std::uint64_t by_status[4] = {};
    std::int64_t faces_announced = 0, faces_kept = 0;
};

void put_digest(std::string& out, const char* key, const std::optional<FileDigest>& d, const char* indent) {
    out += indent;
    out += json_string(key);
    if (!d) {
        out += ": null";
        return;
    }
    out += ": {\"path\": " + json_string(d->path) + ", \"size\": " + std::to_string(d->size) +
           ", \"sha256\": " + json_string(d->sha256) + "}";
}

FileDigest digest_of(const nlohmann::json& j) {
    return FileDigest{j.at("path").get<std::string>(), j.at("size").get<std::uint64_t>(),
                      j.at("sha256").get<std::string>()};
}

std::optional<FileDigest> optional_digest(const nlohmann::json& j, const char* key) {
    if (!j.contains(key) || j.at(key).is_null()) return std::nullopt;
    return digest_of(j.at(key));
}

}  // namespace

const char* status_name(Status status) { return status_names[static_cast<int>(status)]; }

std::optional<Status> parse_status(const std::string& name) {
    for (int i = 0; i < 4; ++i)
        if (name == status_names[i]) return static_cast<Status>(i);
    return std::nullopt;
}

std::string manifest_json(const Manifest& m) {
    Totals t;
    std::string out = "{\n";
    out += "  \"schema\": " + json_string(manifest_schema_id) + ",\n";
    out += "  \"generator\": " + json_string(m.generator) + ",\n";
    out += "  \"source\": " + json_string(m.source) + ",\n";
    out += "  \"destination\": " + json_string(m.destination) + ",\n";
    out += "  \"options\": {\"format\": " + json_string(m.options.format) +
           ", \"log\": " + (m.options.log ? "true" : "false") + ", \"on_drop\": " + json_string(m.options.on_drop) +
           ", \"rewrite\": " + json_string(m.options.rewrite) + ", \"shard\": ";
    if (m.options.shard_count > 0)
        out += "{\"index\": " + std::to_string(m.options.shard_index) +
               ", \"count\": " + std::to_string(m.options.shard_count) + "}";
    else
        out += "null";
    out += "},\n";
    out += "  \"started\": " + json_string(m.started) + ",\n";
    out += "  \"finished\": " + json_string(m.finished) + ",\n";
    out += std::string("  \"interrupted\": ") + (m.interrupted ? "true" : "false") + ",\n";
    out += "  \"files\": [";
    const char* separator = "\n";
    for (const Entry& e : m.files) {
        out += separator;
        separator = ",\n";
        out += "    {\n      \"path\": " + json_string(e.relative) + ",\n";
        put_digest(out, "input", e.input, "      ");
        out += ",\n";
        put_digest(out, "output", e.output, "      ");
        out += ",\n";
        put_digest(out, "log", e.log, "      ");
        if (e.merged) {
            out += ",\n";
            put_digest(out, "merged", e.merged, "      ");
        }
        out += ",\n      \"status\": " + json_string(status_name(e.status)) + ",\n";
        if (!e.error.empty()) out += "      \"error\": " + json_string(e.error) + ",\n";
        out += "      \"check\": {\"outcome\": " + json_string(e.outcome) +
               ", \"faces_announced\": " + std::to_string(e.faces_announced) +
               ", \"faces_kept\": " + std::to_string(e.faces_kept) +
               ", \"smf_vertices\": " + std::to_string(e.smf_vertices) +
               ", \"smf_faces\": " + std::to_string(e.smf_faces) + ", \"warnings\": {";
        const char* comma = "";
        for (const auto& [kind, count] : e.warnings) {
            out += comma + json_string(kind) + ": " + std::to_string(count);
            comma = ", ";
            t.warnings += count;
        }
        out += "}}\n    }";
        ++t.files;
        ++t.by_status[static_cast<int>(e.status)];
        t.input_bytes += e.input.size;
        if (e.output) t.output_bytes += e.output->size;
        t.faces_announced += e.faces_announced;
        t.faces_kept += e.faces_kept;
    }
    out += m.files.empty() ? "],\n" : "\n  ],\n";
    out += "  \"totals\": {\"files\": " + std::to_string(t.files);
    for (int i = 0; i < 4; ++i) out += ", " + json_string(status_names[i]) + ": " + std::to_string(t.by_status[i]);
    out += ", \"input_bytes\": " + std::to_string(t.input_bytes) +
           ", \"output_bytes\": " + std::to_string(t.output_bytes) +
           ", \"faces_announced\": " + std::to_string(t.faces_announced) +
           ", \"faces_kept\": " + std::to_string(t.faces_kept) + ", \"warnings\": " + std::to_string(t.warnings) +
           "}\n}\n";
    return out;
}

bool read_manifest(const std::string& path, Manifest& m, std::string& why) {
    std::ifstream in(std::filesystem::path(reinterpret_cast<const char8_t*>(path.c_str())), std::ios::binary);
    if (!in) {
        why = "cannot be opened";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        why = "is not JSON";
        return false;
    }
    try {
        if (j.at("schema").get<std::string>() != manifest_schema_id) {
            why = "is not a facetor-tree manifest";
            return false;
        }
        m = Manifest{};
        m.generator = j.at("generator").get<std::string>();
        m.source = j.at("source").get<std::string>();
        m.destination = j.at("destination").get<std::string>();
        const auto& o = j.at("options");
        m.options.format = o.at("format").get<std::string>();
        m.options.log = o.at("log").get<bool>();
        m.options.on_drop = o.at("on_drop").get<std::string>();
        m.options.rewrite = o.value("rewrite", std::string("none"));
        if (!o.at("shard").is_null()) {
            m.options.shard_index = o.at("shard").at("index").get<int>();
            m.options.shard_count = o.at("shard").at("count").get<int>();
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
            if (!status) throw std::runtime_error("unknown status");
            e.status = *status;
            if (f.contains("error")) e.error = f.at("error").get<std::string>();
            const auto& c = f.at("check");
            e.outcome = c.at("outcome").get<std::string>();
            e.faces_announced = c.at("faces_announced").get<std::int64_t>();
            e.faces_kept = c.at("faces_kept").get<std::int64_t>();
            e.smf_vertices = c.at("smf_vertices").get<std::int64_t>();
            e.smf_faces = c.at("smf_faces").get<std::int64_t>();
            for (const auto& [kind, count] : c.at("warnings").items()) e.warnings[kind] = count.get<std::uint64_t>();
            m.files.push_back(std::move(e));
        }
    } catch (const std::exception&) {
        why = "does not hold what a facetor-tree manifest holds";
        return false;
    }
    return true;
}

std::string shard_manifest_name(int index, int count) {
    return "manifest.shard-" + std::to_string(index) + "-of-" + std::to_string(count) + ".json";
}

std::string utc_now() {
    using namespace std::chrono;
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
