/*
 * Turns element text from the DOM into trimmed strings, string lists and integer lists. List
 * reading goes through ConvertXmlNodeValue, which calls back here for the trimmed text and, when a
 * conversion fails, for the path that its warning names. The splitters build on one another: the
 * set and integer forms both start from SplitTextToList.
 */
#include "Base/Xml/XmlReaders.h"

#include <cwctype>

namespace zm::utils {

String GetXmlNodePath(const xml::Node& node) {
  String path;
  // Walks upwards and puts each name in front of the path; a node without a parent is written as
  // #document, and a null node gives an empty path.
  for (xml::Node current = node; !current.IsNull(); current = current.Parent()) {
    // The document node has no name of its own in our DOM.
    const String name = current.Parent().IsNull() ? String(L"#document") : current.Name();
    path = path.empty() ? name : name + L"\\" + path;
  }
  return path;
}

String GetTrimmedNodeValue(const xml::Node& node) {
  const String text = node.AllText();
  std::size_t first = 0;
  // Text of white space alone makes first meet last and gives an empty string.
  std::size_t last = text.size();
  while (first < last && std::iswspace(static_cast<wint_t>(text[first]))) ++first;
  while (last > first && std::iswspace(static_cast<wint_t>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

bool ReadXmlNodeTextList(const xml::Node& root, const String& path, const String& source, std::list<String>* target,
                         XmlValidator<String> validator) {
  std::list<String> items;
  for (const xml::Node& node : root.SelectNodes(path.ToUtf8().c_str())) {
    if (auto value = ConvertXmlNodeValue<String>(node, source, validator)) items.push_back(*value);
  }
  // With nothing read, the target keeps its earlier list.
  if (items.empty()) return false;
  *target = std::move(items);
  return true;
}

std::list<String> SplitTextToList(String text, const String& separators, bool* error) {
  std::list<String> tokens;
  std::size_t position = 0;
  // position carries the place in the text from call to call, and the first empty token ends the
  // loop.
  for (String token = text.Tokenize(separators.c_str(), position); !token.empty();
       token = text.Tokenize(separators.c_str(), position)) {
    tokens.push_back(token);
  }
  if (error) *error = false;
  return tokens;
}

std::set<String> SplitTextToSet(String text, const String& separators, bool* error) {
  const std::list<String> tokens = SplitTextToList(std::move(text), separators, error);
  return std::set<String>(tokens.begin(), tokens.end());
}

std::vector<int> SplitToIntVector(String text, const String& separators, bool* error) {
  std::vector<int> values;
  bool failed = false;
  for (const String& token : SplitTextToList(std::move(text), separators)) {
    std::int32_t value = 0;
    if (ParseInt32(token, value)) {
      values.push_back(value);
    } else {
      failed = true;
    }
  }
  if (error) *error = failed;
  return values;
}

}  // namespace zm::utils
