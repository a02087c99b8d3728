#pragma once
// Typed readers of single settings in an XML document: find one element by
// path, turn its trimmed text into a value of the target's type, let an
// optional validator accept it, and only then store it. A missing element
// or a refused value leaves the target as it was, silently; text of the
// wrong type is logged as a warning naming the element.

#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "Base/Log/Log.h"
#include "Base/Text/NumberText.h"
#include "Base/Text/String.h"
#include "Base/Xml/XmlDocument.h"

namespace zm::utils {

// "#document\info\max_concurrency": the names from the top down to the node.
String GetXmlNodePath(const xml::Node& node);
// The node's whole text without white space at both ends.
String GetTrimmedNodeValue(const xml::Node& node);

// How text becomes a value; Convert throws when it cannot.
template <typename T, typename Enable = void>
struct XmlValueConverter;

template <>
struct XmlValueConverter<std::int32_t> {
  static std::int32_t Convert(const String& text) {
    std::int32_t value = 0;
    if (!ParseInt32(text, value)) throw std::invalid_argument("not an integer");
    return value;
  }
};

template <>
struct XmlValueConverter<std::uint32_t> {
  static std::uint32_t Convert(const String& text) {
    return static_cast<std::uint32_t>(XmlValueConverter<std::int32_t>::Convert(text));
  }
};

// An integer first; 0 and 1 only.
template <>
struct XmlValueConverter<bool> {
  static bool Convert(const String& text) {
    const std::int32_t value = XmlValueConverter<std::int32_t>::Convert(text);
    if (value != 0 && value != 1) throw std::invalid_argument("Incorrect value");
    return value == 1;
  }
};

template <>
struct XmlValueConverter<String> {
  static String Convert(const String& text) { return text; }
};

// Enumerations are their integers; the range is the validator's job.
template <typename T>
struct XmlValueConverter<T, std::enable_if_t<std::is_enum_v<T>>> {
  static T Convert(const String& text) { return static_cast<T>(XmlValueConverter<std::int32_t>::Convert(text)); }
};

template <typename T>
using XmlValidator = std::function<bool(T)>;

template <typename T>
std::optional<T> ConvertXmlNodeValue(const xml::Node& node, const String& source, const XmlValidator<T>& validator) {
  std::optional<T> value;
  try {
    value = XmlValueConverter<T>::Convert(GetTrimmedNodeValue(node));
  } catch (...) {
    WriteLog(LOG_WARNING, String::Format(L"Node %s has not a correct type in %s", GetXmlNodePath(node), source));
    return std::nullopt;
  }
  if (value && validator && !validator(*value)) return std::nullopt;
  return value;
}

template <typename T>
bool ReadXmlNodeValue(const xml::Node& root, const String& path, const String& source, T* target,
                      XmlValidator<T> validator = XmlValidator<T>()) {
  const xml::Node node = root.SelectSingleNode(path.ToUtf8().c_str());
  if (node.IsNull()) return false;
  const std::optional<T> value = ConvertXmlNodeValue<T>(node, source, validator);
  if (!value) return false;
  *target = *value;
  return true;
}

inline bool ReadXmlNodeText(const xml::Node& root, const String& path, const String& source, String* target,
                            XmlValidator<String> validator = XmlValidator<String>()) {
  return ReadXmlNodeValue<String>(root, path, source, target, std::move(validator));
}

inline bool ReadXmlNodeFlag(const xml::Node& root, const String& path, const String& source, bool* target,
                            XmlValidator<bool> validator = XmlValidator<bool>()) {
  return ReadXmlNodeValue<bool>(root, path, source, target, std::move(validator));
}

template <typename T>
bool IsInRange(T value, T minimum, T maximum) {
  return static_cast<long long>(minimum) <= static_cast<long long>(value) &&
         static_cast<long long>(value) <= static_cast<long long>(maximum);
}

template <typename T>
bool IsOneOf(T value, const std::vector<T>& allowed) {
  for (const T& candidate : allowed) {
    if (candidate == value) return true;
  }
  return false;
}

template <typename T>
bool ReadXmlNodeInRange(const xml::Node& root, const String& path, const String& source, T* target, T minimum,
                        T maximum) {
  return ReadXmlNodeValue<T>(root, path, source, target,
                             [minimum, maximum](T value) { return IsInRange(value, minimum, maximum); });
}

template <typename T>
bool ReadXmlNodeFromSet(const xml::Node& root, const String& path, const String& source, T* target,
                        std::vector<T> allowed) {
  return ReadXmlNodeValue<T>(root, path, source, target,
                             [allowed = std::move(allowed)](T value) { return IsOneOf(value, allowed); });
}

// Every matching element, in document order; items without a value are
// skipped. The target is replaced only when something was read.
bool ReadXmlNodeTextList(const xml::Node& root, const String& path, const String& source,
                         std::list<String>* target, XmlValidator<String> validator = XmlValidator<String>());

// Tokens between separator characters; empty tokens are dropped.
std::list<String> SplitTextToList(String text, const String& separators, bool* error = nullptr);
std::set<String> SplitTextToSet(String text, const String& separators, bool* error = nullptr);
// Tokens that are no 32-bit integers are skipped and set the error flag.
std::vector<int> SplitToIntVector(String text, const String& separators, bool* error = nullptr);

}  // namespace zm::utils
