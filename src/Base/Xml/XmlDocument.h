#pragma once
// The XML DOM of the base library: a parsed document, XPath selection and
// element walks over pugixml. Text crosses as UTF-8 into it and as
// zm::String out of it.

#include <memory>
#include <string>
#include <vector>

#include "Base/Text/String.h"

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

namespace zm::xml {

class Node {
 public:
  Node();
  explicit Node(const pugi::xml_node& node);
  Node(const Node& other);
  Node& operator=(const Node& other);
  ~Node();

  bool IsNull() const;
  explicit operator bool() const { return !IsNull(); }

  String Name() const;
  // The text of the element (its first text or CDATA child).
  String Text() const;
  // All the text it contains, descendants included, in document order.
  String AllText() const;
  Node Parent() const;
  // Every node that matches, in document order (none for a bad expression).
  std::vector<Node> SelectNodes(const char* xpath) const;
  String Attribute(const char* name) const;
  bool HasAttribute(const char* name) const;

  Node FirstChild(const char* name = nullptr) const;
  // The next element after this one, whatever its name; comments, text and
  // processing instructions are skipped.
  Node NextElementSibling() const;
  Node NextSibling(const char* name) const;
  Node SelectSingleNode(const char* xpath) const;

 private:
  std::unique_ptr<pugi::xml_node> node_;
};

class Document {
 public:
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // False on malformed XML, on a character XML does not allow (raw or by
  // reference) and on a document nested deeper than the reader limit of
  // Platform/Xml/XmlNesting.h; error() says why.
  bool Parse(const std::string& utf8);
  bool Parse(const String& text) { return Parse(text.ToUtf8()); }
  const std::string& Error() const { return error_; }

  Node Root() const;
  // The document node itself, for paths that start at the top.
  Node AsNode() const;
  // The first node that matches, or a null node (also for a bad expression).
  Node SelectSingleNode(const char* xpath) const;

 private:
  std::unique_ptr<pugi::xml_document> document_;
  std::string error_;
};

}  // namespace zm::xml
