// Just enough JSON for the shared tables of test data: objects, arrays,
// strings with the common escapes, integers, booleans and null.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace json_reader {

struct Value {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  int64_t number = 0;
  std::string text;
  std::vector<Value> items;
  std::map<std::string, Value> members;

  const Value& operator[](const std::string& key) const {
    auto it = members.find(key);
    if (it == members.end()) throw std::runtime_error("no member " + key);
    return it->second;
  }
  bool has(const std::string& key) const { return members.count(key) != 0; }
};

class Parser {
 public:
  explicit Parser(std::string text) : s_(std::move(text)) {}

  Value parse() {
    Value v = value();
    skip();
    if (i_ != s_.size()) fail("trailing text");
    return v;
  }

 private:
  [[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("JSON: ") + what + " at " + std::to_string(i_));
  }
  void skip() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r'))
      i_++;
  }
  bool eat(char c) {
    skip();
    if (i_ < s_.size() && s_[i_] == c) {
      i_++;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!eat(c)) fail("unexpected character");
  }
  bool word(const char* w) {
    const std::string ws(w);
    if (s_.compare(i_, ws.size(), ws) != 0) return false;
    i_ += ws.size();
    return true;
  }
  std::string string() {
    expect('"');
    std::string out;
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      if (c == '\\') {
        if (i_ >= s_.size()) fail("cut escape");
        const char e = s_[i_++];
        switch (e) {
          case 'n':
            c = '\n';
            break;
          case 't':
            c = '\t';
            break;
          case 'r':
            c = '\r';
            break;
          case '"':
          case '\\':
          case '/':
            c = e;
            break;
          case 'u': {
            const unsigned code = std::stoul(s_.substr(i_, 4), nullptr, 16);
            i_ += 4;
            if (code > 0x7f) fail("non-ASCII escape");
            c = static_cast<char>(code);
            break;
          }
          default:
            fail("unknown escape");
        }
      }
      out += c;
    }
    expect('"');
    return out;
  }
  Value value() {
    skip();
    Value v;
    if (i_ >= s_.size()) fail("end of text");
    const char c = s_[i_];
    if (c == '{') {
      v.kind = Value::Object;
      i_++;
      if (eat('}')) return v;
      do {
        skip();
        std::string key = string();
        expect(':');
        v.members[key] = value();
      } while (eat(','));
      expect('}');
    } else if (c == '[') {
      v.kind = Value::Array;
      i_++;
      if (eat(']')) return v;
      do v.items.push_back(value());
      while (eat(','));
      expect(']');
    } else if (c == '"') {
      v.kind = Value::String;
      v.text = string();
    } else if (word("true") || word("false")) {
      v.kind = Value::Bool;
      v.boolean = s_[i_ - 1] == 'e' && s_[i_ - 2] == 'u';
    } else if (word("null")) {
      v.kind = Value::Null;
    } else {
      size_t used = 0;
      v.kind = Value::Number;
      v.number = std::stoll(s_.substr(i_, 24), &used);
      if (used == 0) fail("bad number");
      i_ += used;
    }
    return v;
  }

  std::string s_;
  size_t i_ = 0;
};

inline Value read_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::stringstream text;
  text << in.rdbuf();
  return Parser(text.str()).parse();
}

}  // namespace json_reader
