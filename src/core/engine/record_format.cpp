#include "core/engine/record_format.hpp"
#include "core/json_reader.hpp"
#include "platform/utf8_path.hpp"

#include <set>

namespace calvedo {
namespace {

constexpr std::size_t kMaxDepth = kJsonNestingLimit;

// The library's reader quietly keeps one of two members of the same name and nests as deep as memory goes;
// this first pass refuses both before any value is built.
class StrictnessCheck final : public nlohmann::json_sax<Json> {
  public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        names_.emplace_back();
        return enter();
    }
    bool key(string_t& name) override { return names_.back().insert(name).second; }
    bool end_object() override {
        names_.pop_back();
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool enter() { return ++depth_ <= kMaxDepth; }

    std::size_t depth_ = 0;
    std::vector<std::set<std::string>> names_;
};

const Json* member(const Json& object, const char* name) {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

bool read_string(const Json& object, const char* name, std::string& out) {
    const Json* value = member(object, name);
    if (value == nullptr || !value->is_string()) return false;
    out = value->get<std::string>();
    return true;
}

// Absent and null both mean none.
bool read_optional_string(const Json& object, const char* name, std::optional<std::string>& out) {
    const Json* value = member(object, name);
    if (value == nullptr || value->is_null()) return true;
    if (!value->is_string()) return false;
    out = value->get<std::string>();
    return true;
}

bool read_key_path(const Json& value, KeyPath& out) {
    if (!value.is_array()) return false;
    for (const auto& name : value) {
        if (!name.is_string()) return false;
        out.push_back(name.get<std::string>());
    }
    return true;
}

bool read_field(const Json& object, Field& field) {
    if (!object.is_object()) return false;
    const Json* path = member(object, "path");
    const Json* parents = member(object, "created_parents");
    if (path == nullptr || !read_key_path(*path, field.path)) return false;
    if (parents == nullptr || !parents->is_array()) return false;
    for (const auto& parent : *parents) {
        if (!read_key_path(parent, field.created_parents.emplace_back())) return false;
    }
    if (const Json* before = member(object, "before"); before != nullptr && !before->is_null()) {
        field.before = *before;
    }
    return read_optional_string(object, "ours", field.ours);
}

bool read_file(const Json& object, FileRecord& file) {
    if (!object.is_object()) return false;
    std::string path, format;
    if (!read_string(object, "path", path) || !read_string(object, "format", format)) return false;
    file.path = path_from_utf8(path);
    const auto known = file_format_from_word(format);
    if (!known) return false;
    file.format = *known;
    const Json* existed = member(object, "existed");
    if (existed == nullptr || !existed->is_boolean()) return false;
    file.existed = existed->get<bool>();
    std::optional<std::string> backup;
    if (!read_optional_string(object, "backup", backup)) return false;
    if (backup) file.backup = path_from_utf8(*backup);
    if (!read_string(object, "after", file.after)) return false;
    const Json* fields = member(object, "fields");
    if (fields == nullptr || !fields->is_array()) return false;
    for (const auto& field : *fields) {
        if (!read_field(field, file.fields.emplace_back())) return false;
    }
    return true;
}

Json key_path_json(const KeyPath& path) {
    Json array = Json::array();
    for (const auto& name : path)
        array.push_back(name);
    return array;
}

Json field_json(const Field& field) {
    Json parents = Json::array();
    for (const auto& parent : field.created_parents)
        parents.push_back(key_path_json(parent));
    Json object = Json::object();
    object["path"] = key_path_json(field.path);
    object["before"] = field.before.value_or(Json(nullptr));
    object["ours"] = field.ours ? Json(*field.ours) : Json(nullptr);
    object["created_parents"] = std::move(parents);
    return object;
}

Json file_json(const FileRecord& file) {
    Json fields = Json::array();
    for (const auto& field : file.fields)
        fields.push_back(field_json(field));
    Json object = Json::object();
    object["path"] = utf8_from_path(file.path);
    object["format"] = file_format_word(file.format);
    object["existed"] = file.existed;
    object["backup"] = file.backup ? Json(utf8_from_path(*file.backup)) : Json(nullptr);
    object["after"] = file.after;
    object["fields"] = std::move(fields);
    return object;
}

}  // namespace

std::optional<std::string> record_to_text(const Record& record) {
    Json files = Json::array();
    for (const auto& file : record.files)
        files.push_back(file_json(file));
    Json object = Json::object();
    object["tool"] = record.tool;
    object["model"] = record.model;
    object["files"] = std::move(files);
    std::string text;
    try {
        text = object.dump(2);
    } catch (const Json::type_error&) {
        // Only text that is not valid UTF-8 gets here: a path the record cannot hold.
        return std::nullopt;
    }
    // A record is only worth writing when it reads back as itself: a value from a tool's file nested too
    // deep for the reader, or a number beyond the double range (written as null), would otherwise leave a
    // tool that can no longer be restored, or one restored to the wrong value.
    const auto back = record_from_text(text);
    if (!back || *back != record) return std::nullopt;
    return text;
}

std::optional<Record> record_from_text(std::string_view text) {
    // The JSON reader would skip a byte-order mark; a record holds nothing but its JSON value.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    // The JSON reader takes a NUL byte for the end of the text and would accept whatever follows it; no
    // JSON text holds one.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    StrictnessCheck check;
    if (!Json::sax_parse(text, &check)) return std::nullopt;
    const Json root = Json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;

    Record record;
    if (!read_string(root, "tool", record.tool) || !read_string(root, "model", record.model))
        return std::nullopt;
    const Json* files = member(root, "files");
    if (files == nullptr || !files->is_array()) return std::nullopt;
    for (const auto& file : *files) {
        if (!read_file(file, record.files.emplace_back())) return std::nullopt;
    }
    return record;
}

}  // namespace calvedo
