/*
 * Wraps pugixml in Document, which owns the parsed tree, and Node, a handle into it. Parse refuses
 * forbidden characters before the real parse and too deep a tree after it, emptying the document
 * in both cases. A Node holds no data of its own, so it is usable only while its Document lives
 * and is not parsed again. Searches that find nothing, and XPath expressions that pugixml rejects,
 * give a null Node or an empty list instead of an exception.
 */
#include "Base/Xml/XmlDocument.h"

#include <pugixml.hpp>

#include "Base/Xml/XmlCharacters.h"
#include "Platform/Text/Utf8.h"
#include "Platform/Xml/XmlNesting.h"

namespace zm::xml {
namespace {

String Wide(const char* utf8) { return String(unicode::DecodeUtf8Lenient(utf8, std::char_traits<char>::length(utf8))); }

pugi::xml_node Select(const pugi::xml_node& from, const char* xpath) {
  try {
    // An expression that matches an attribute gives a null node too, because node() is empty for
    // such a match.
    return from.select_node(xpath).node();
  } catch (const pugi::xpath_exception&) {
    return pugi::xml_node();
  }
}

// Character references as written, read without decoding them: the parser
// would decode a forbidden one into the text.
bool ReferencesOnlyXmlCharacters(const std::string& utf8) {
  // Without "&#" there is nothing to check, which spares the extra parse.
  if (utf8.find("&#") == std::string::npos) return true;
  pugi::xml_document raw;
  // With parse_escapes off, "&#0;" stays in the values as four characters, so the scan sees the
  // reference itself.
  if (!raw.load_buffer(utf8.data(), utf8.size(), pugi::parse_default & ~pugi::parse_escapes, pugi::encoding_utf8)) {
    return true;  // the real parse tells why
  }
  struct Walker : pugi::xml_tree_walker {
    bool allowed = true;
    bool for_each(pugi::xml_node& node) override {
      // CDATA is passed over, since "&#" is plain text there.
      if (node.type() == pugi::node_pcdata) allowed = xml::ReferencesOnlyXmlCharacters(node.value());
      for (const pugi::xml_attribute& attribute : node.attributes()) {
        // Testing allowed first keeps a later good attribute from overwriting an earlier refusal.
        if (allowed) allowed = xml::ReferencesOnlyXmlCharacters(attribute.value());
      }
      return allowed;
    }
  } walker;
  raw.traverse(walker);
  return walker.allowed;
}

}  // namespace

// Even a null Node owns an empty pugi handle, so the methods use node_ without a check.
Node::Node() : node_(std::make_unique<pugi::xml_node>()) {}
Node::Node(const pugi::xml_node& node) : node_(std::make_unique<pugi::xml_node>(node)) {}
Node::Node(const Node& other) : node_(std::make_unique<pugi::xml_node>(*other.node_)) {}
Node& Node::operator=(const Node& other) {
  *node_ = *other.node_;
  return *this;
}
Node::~Node() = default;

bool Node::IsNull() const { return node_->empty(); }
String Node::Name() const { return Wide(node_->name()); }
// Reads the first text child only, whereas AllText gathers the whole subtree.
String Node::Text() const { return Wide(node_->text().get()); }
// A missing attribute reads as empty text; HasAttribute tells it from one that is present but
// empty.
String Node::Attribute(const char* name) const { return Wide(node_->attribute(name).value()); }
bool Node::HasAttribute(const char* name) const { return !node_->attribute(name).empty(); }

String Node::AllText() const {
  std::string text;
  struct Collector : pugi::xml_tree_walker {
    std::string* out;
    bool for_each(pugi::xml_node& node) override {
      if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) *out += node.value();
      return true;
    }
  } collector;
  collector.out = &text;
  // traverse visits the descendants but not the starting node, so a text node adds its own value
  // here.
  if (node_->type() == pugi::node_pcdata || node_->type() == pugi::node_cdata) text = node_->value();
  node_->traverse(collector);
  return Wide(text.c_str());
}

Node Node::Parent() const { return Node(node_->parent()); }

std::vector<Node> Node::SelectNodes(const char* xpath) const {
  std::vector<Node> nodes;
  try {
    for (const pugi::xpath_node& match : node_->select_nodes(xpath)) nodes.emplace_back(match.node());
  } catch (const pugi::xpath_exception&) {
  }
  return nodes;
}

Node Node::FirstChild(const char* name) const {
  if (name) return Node(node_->child(name));
  // Without a name, the first element counts and text between the tags is stepped over.
  for (pugi::xml_node child = node_->first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element) return Node(child);
  }
  return Node();
}

Node Node::NextElementSibling() const {
  for (pugi::xml_node next = node_->next_sibling(); next; next = next.next_sibling()) {
    if (next.type() == pugi::node_element) return Node(next);
  }
  return Node();
}

Node Node::NextSibling(const char* name) const { return Node(node_->next_sibling(name)); }

Node Node::SelectSingleNode(const char* xpath) const { return Node(Select(*node_, xpath)); }

Document::Document() : document_(std::make_unique<pugi::xml_document>()) {}
Document::~Document() = default;

bool Document::Parse(const std::string& utf8) {
  if (!HasOnlyXmlCharacters(utf8.data(), utf8.size()) || !ReferencesOnlyXmlCharacters(utf8)) {
    // Drops the tree of an earlier Parse, so a refused document leaves nothing to read.
    document_->reset();
    error_ = "Document holds a character XML does not allow";
    return false;
  }
  const pugi::xml_parse_result result =
      document_->load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
  error_ = result ? std::string() : std::string(result.description());
  // A depth equal to the limit still passes.
  if (result && platform::XmlNestingDepth(*document_) > platform::kMaxXmlNesting) {
    document_->reset();
    error_ = "Document nested too deeply";
    return false;
  }
  return static_cast<bool>(result);
}

// The outermost element, while AsNode gives the document node above it.
Node Document::Root() const { return Node(document_->document_element()); }

Node Document::AsNode() const { return Node(*document_); }

Node Document::SelectSingleNode(const char* xpath) const { return Node(Select(*document_, xpath)); }

}  // namespace zm::xml
