/*
 * Builds the firewall rules for the launcher and the game client, and a mask for searching.
 * Everything starts from MakeAllowRules: the block variants are the same rules with another
 * action. The overloads without a parameter choose the form by the Windows version.
 */
#include "Launcher/Firewall/FirewallRule.h"

#include "Base/Files/LauncherPaths.h"
#include "Base/Process/StartupRegistry.h"
#include "Base/System/WindowsVersion.h"

std::vector<FirewallRule> MakeAllowRules() { return MakeAllowRules(zm::utils::IsWindowsVistaOrLater()); }

std::vector<FirewallRule> MakeAllowRules(bool ruleBasedFirewall) {
  auto& paths = zm::utils::LauncherPaths::Instance().GetPaths();
  FirewallRule launcher;
  launcher.name = zm::String::Format(L"%s_Launcher", zm::utils::kGameTitle);
  launcher.applicationPath = zm::String::Format(L"%s/%s", paths.GetWorkingDir(), paths.GetLauncherFile());
  launcher.grouping = zm::utils::kGameTitle;

  FirewallRule game;
  game.name = zm::utils::kGameTitle;
  // Takes a long-path prefix off the front: \\?\C:\g.exe becomes C:\g.exe.
  game.applicationPath = zm::String(paths.GetClientFilePath()).TrimLeft(L"\\?");
  game.grouping = zm::utils::kGameTitle;

  if (!ruleBasedFirewall) return {launcher, game};
  std::vector<FirewallRule> rules;
  // Yields four rules in the order launcher in, launcher out, game in, game out; the suffix keeps
  // a program's two names apart.
  for (const FirewallRule& rule : {launcher, game}) {
    FirewallRule in = rule;
    in.name += L" in";
    in.direction = 1;
    FirewallRule out = rule;
    out.name += L" out";
    out.direction = 2;
    rules.push_back(in);
    rules.push_back(out);
  }
  return rules;
}

std::vector<FirewallRule> MakeBlockRules() { return MakeBlockRules(zm::utils::IsWindowsVistaOrLater()); }

std::vector<FirewallRule> MakeBlockRules(bool ruleBasedFirewall) {
  std::vector<FirewallRule> rules = MakeAllowRules(ruleBasedFirewall);
  for (FirewallRule& rule : rules) rule.action = 0;
  return rules;
}

// 0x02 | 0x08 | 0x10 | 0x20 = 0x3A. Name and grouping are left out, so an entry under another name
// still matches.
FirewallRuleMask MakeOpenPortsMask() { return MatchPath | MatchAction | MatchDirection | MatchEnabled; }
