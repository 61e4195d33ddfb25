/*
 * Answers whether a chart group lies under Cash-in-hand or Bank Accounts by walking parent links
 * upward. load_group_parents reads the whole tree in one query, group_chain follows it from a
 * group towards its root, and each test searches that chain, so callers load the map once and
 * reuse it for every ledger they check.
 */
#include "database/groups.hpp"

#include <algorithm>
#include <unordered_set>

#include "database/connection.hpp"

namespace plovex {

GroupParents load_group_parents(Connection& c) {
    GroupParents parents;
    for (const auto& row : c.query("SELECT name, parent_group FROM account_groups"))
        parents[row["name"].get<std::string>()] =
            row["parent_group"].is_string() ? row["parent_group"].get<std::string>() : "";
    return parents;
}

std::vector<std::string> group_chain(const GroupParents& parents, const std::string& group) {
    std::vector<std::string> chain;
    std::unordered_set<std::string> seen;
    std::string current = group;
    while (!current.empty() && seen.insert(current).second) {
        chain.push_back(current);
        auto found = parents.find(current);
        if (found == parents.end()) break;
        current = found->second;
    }
    return chain;
}

namespace {

bool chain_contains(const GroupParents& parents, const std::string& group, const char* wanted) {
    auto chain = group_chain(parents, group);
    // The wanted name may sit anywhere in the chain, the group itself included.
    return std::find(chain.begin(), chain.end(), wanted) != chain.end();
}

}  // namespace

bool is_cash_group(const GroupParents& parents, const std::string& group) {
    return chain_contains(parents, group, "Cash-in-hand");
}

bool is_cash_or_bank_group(const GroupParents& parents, const std::string& group) {
    return is_cash_group(parents, group) || chain_contains(parents, group, "Bank Accounts");
}

}  // namespace plovex
