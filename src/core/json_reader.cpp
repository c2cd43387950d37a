#include "core/json_reader.hpp"

namespace calvedo {

namespace {

// The JSON library's own value builder, with the nesting counted before each level is opened. The library
// reads without recursion; it is copying an ordered object's members as the object grows that recurses, so
// the value must never get deep in the first place.
class BoundedBuilder {
  public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    BoundedBuilder(Json& root, JsonShapeWatch* watch) : builder_(root, false), watch_(watch) {}

    bool null() { return scalar() && builder_.null(); }
    bool boolean(bool value) { return scalar() && builder_.boolean(value); }
    bool number_integer(number_integer_t value) { return scalar() && builder_.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return scalar() && builder_.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) {
        return scalar() && builder_.number_float(value, text);
    }
    bool string(string_t& value) { return scalar() && builder_.string(value); }
    bool binary(binary_t& value) { return scalar() && builder_.binary(value); }

    bool start_object(std::size_t size) { return open(true) && builder_.start_object(size); }
    bool key(string_t& name) {
        return (watch_ == nullptr || watch_->member_name(name)) && builder_.key(name);
    }
    bool end_object() { return close() && builder_.end_object(); }
    bool start_array(std::size_t size) { return open(false) && builder_.start_array(size); }
    bool end_array() { return close() && builder_.end_array(); }

    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& error) {
        return builder_.parse_error(position, token, error);
    }

  private:
    bool scalar() { return watch_ == nullptr || watch_->scalar(); }
    bool open(bool object) {
        if (++depth_ > kJsonNestingLimit) return false;
        return watch_ == nullptr || watch_->open(object);
    }
    bool close() {
        --depth_;
        return watch_ == nullptr || watch_->close();
    }

    nlohmann::detail::json_sax_dom_parser<Json> builder_;
    JsonShapeWatch* watch_;
    std::size_t depth_ = 0;
};

}  // namespace

std::optional<Json> read_json(std::string_view text, JsonShapeWatch* watch) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    Json value;
    BoundedBuilder builder(value, watch);
    if (!Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false))
        return std::nullopt;
    return value;
}

}  // namespace calvedo
