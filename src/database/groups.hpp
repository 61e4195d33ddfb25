#pragma once
// The group tree of the chart: each group names its parent. Reports and checks walk it upward.
#include <string>
#include <unordered_map>
#include <vector>

namespace plovex {

class Connection;

// Parent of each group by name ("" for a top-level group).
using GroupParents = std::unordered_map<std::string, std::string>;
GroupParents load_group_parents(Connection& c);

// The group and its ancestors, nearest first. The walk stops at a group the chart lacks (which is
// still listed) or at one already visited, so a loop in stored data cannot hang it.
std::vector<std::string> group_chain(const GroupParents& parents, const std::string& group);

// Whether a ledger of this group is a cash or bank ledger (under "Cash-in-hand" or "Bank Accounts").
bool is_cash_or_bank_group(const GroupParents& parents, const std::string& group);
bool is_cash_group(const GroupParents& parents, const std::string& group);

}  // namespace plovex
