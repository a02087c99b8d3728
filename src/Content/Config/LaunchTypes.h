#pragma once
// The ways the game can be started (normal, safe mode, reset graphics ...):
// each adds an option to the game client's command line. The types come
// from the launch-types description; the configuration names those this
// installation offers.

#include <boost/property_tree/ptree_fwd.hpp>

#include <initializer_list>
#include <map>
#include <set>
#include <vector>

#include "Base/Text/String.h"

namespace zm::utils {

struct LaunchType {
  String name;
  String command;  // the client option without its leading "-"
  bool selectable = false;
  bool isDefault = false;  // always in force

  bool operator==(const LaunchType& other) const;
};

// The most specific "<prefix>_<STEM>" with a text: each part loses its "_"
// and is upper-cased; the stems join the parts from the first one on and are
// tried from the longest. Empty when none has a text.
String FindLaunchTypeTextKey(const String& prefix, std::initializer_list<String> parts);

class LaunchTypes {
 public:
  using Names = std::set<String>;

  // A custom description when the path is given and readable, else the
  // built-in one (whose failures are thrown).
  void Load(const String& customPath);
  void Parse(const boost::property_tree::wptree& document);
  void Clear();

  // The empty record for an unknown name.
  LaunchType Find(const String& name) const;
  void SetSupported(const Names& names);
  const Names& GetSupported() const { return supported_; }
  const std::vector<String>& GetOrder() const { return order_; }
  // "default;safe;reset_graphics" for saving.
  String GetSupportedText() const;
  // "-rg -safe": the options of the supported types that are selected or
  // always in force, in name order.
  String GetClientOptions(const Names& selected) const;

  // The selectable, supported types with their localised heading and
  // paragraph, as JSON for the page.
  String BuildUiList() const;
  static String GetHeadingKey(const String& name);
  static String GetParagraphKey(const String& name);

  bool operator==(const LaunchTypes& other) const;

 private:
  std::map<String, LaunchType> types_;
  std::vector<String> order_;
  Names supported_;
};

}  // namespace zm::utils
