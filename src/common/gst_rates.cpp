/*
 * Works out GST per rate and per line, in whole paise, from the built-in rate table and stored
 * document rows. Line rates and amounts are read leniently: a non-object or non-numeric value
 * falls back to the document rate, an amount of zero or a quantity of one. gst_rate_groups taxes
 * each rate's taxable total once; document_rate_groups reconciles those groups with the taxes
 * stored on the document, and document_line_taxes spreads each group's taxes over its lines so the
 * lines add up to the group.
 */
#include "common/gst_rates.hpp"

#include <algorithm>
#include <cmath>

#include "common/money.hpp"
#include "common/values.hpp"

namespace plovex {

extern const char* const GST_RATES_JSON;  // resources/data/gst_rates.json, built in

namespace {

struct RateSet {
    std::string from;  // YYYY-MM-DD
    std::vector<double> rates;
};

// The sets, newest first.
const std::vector<RateSet>& rate_sets() {
    // Built once on first use; an unreadable table yields no sets, and malformed entries or
    // non-numeric rates are skipped rather than failing.
    static const std::vector<RateSet> sets = [] {
        std::vector<RateSet> parsed_sets;
        auto parsed = parse_json_text(GST_RATES_JSON);
        if (!parsed || !parsed->is_object() || !(*parsed)["rate_sets"].is_array()) return parsed_sets;
        for (const auto& entry : (*parsed)["rate_sets"]) {
            if (!entry.is_object() || !entry["from"].is_string() || !entry["rates"].is_array()) continue;
            RateSet set{entry["from"].get<std::string>(), {}};
            for (const auto& rate : entry["rates"])
                if (rate.is_number()) set.rates.push_back(rate.get<double>());
            parsed_sets.push_back(std::move(set));
        }
        // Zero-padded YYYY-MM-DD strings sort like dates, so a descending string sort puts the
        // newest set first.
        std::sort(parsed_sets.begin(), parsed_sets.end(),
                  [](const RateSet& a, const RateSet& b) { return a.from > b.from; });
        return parsed_sets;
    }();
    return sets;
}

}  // namespace

std::string rate_percent_text(double rate) {
    std::string text = round_trip_float_text(rate);
    // A text ending in ".0", such as "12.0", loses it and reads "12%"; the size check keeps a bare
    // ".0" from becoming empty.
    if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
    return text + "%";
}

std::vector<double> gst_rates_in_force(const std::string& local_date) {
    for (const auto& set : rate_sets())
        if (set.from <= local_date) return set.rates;
    return {};
}

std::string rates_in_words(const std::vector<double>& rates) {
    std::string words;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        // Commas between rates and " and " before the last: [5, 18, 40] gives "5%, 18% and 40%"; a
        // single rate has no separator.
        if (i > 0) words += i + 1 == rates.size() ? " and " : ", ";
        words += rate_percent_text(rates[i]);
    }
    return words;
}

double line_gst_rate(const Record& item, double document_rate) {
    if (!item.is_object()) return document_rate;
    const Record& own = member(item, "gst_rate");
    // A boolean gst_rate counts as absent, as does a non-finite or non-numeric one.
    if (own.is_boolean()) return document_rate;
    auto rate = to_number(own);
    return rate && std::isfinite(*rate) ? *rate : document_rate;
}

long long line_amount_paise(const Record& item) {
    if (!item.is_object()) return 0;
    // A finite explicit amount wins over quantity × rate.
    if (auto amount = to_number(member(item, "amount")); amount && std::isfinite(*amount))
        return to_paise(*amount);
    auto qty = to_number(member(item, "qty"));
    auto rate = to_number(member(item, "rate"));
    // A missing quantity counts as 1 and a missing rate as 0, so a line with only qty 3 is worth
    // nothing and one with only a rate is worth that rate.
    double product = (qty && std::isfinite(*qty) ? *qty : 1.0) * (rate && std::isfinite(*rate) ? *rate : 0.0);
    return std::isfinite(product) ? to_paise(product) : 0;
}

std::vector<RateGroup> gst_rate_groups(const Record& items, double document_rate, bool state_taxes) {
    std::vector<RateGroup> groups;
    if (items.is_array())
        for (const auto& item : items) {
            double rate = line_gst_rate(item, document_rate);
            // Rates match by exact double equality, so 18 and 18.0 group together but 18 and
            // 17.999 do not.
            auto found = std::find_if(groups.begin(), groups.end(),
                                      [&](const RateGroup& group) { return group.rate == rate; });
            if (found == groups.end()) found = groups.insert(groups.end(), RateGroup{rate});
            found->taxable += line_amount_paise(item);
        }
    for (RateGroup& group : groups) {
        auto share = [&](double divisor) {
            // Tax is rounded once per group: 333 paise at 5% gives IGST 16.65 → 17, but each
            // half-rate share divides by 200, 8.325 → 8, so CGST plus SGST is 16.
            return std::llround(static_cast<double>(group.taxable) * group.rate / divisor);
        };
        if (state_taxes)
            group.cgst = group.sgst = share(200.0);
        else
            group.igst = share(100.0);
    }
    return groups;
}

Record stored_items(const Record& doc) {
    const Record& stored =
        member(doc, "items_json").is_null() ? member(doc, "items") : member(doc, "items_json");
    if (stored.is_array()) return stored;
    std::optional<Record> items =
        stored.is_string() ? parse_json_text(stored.get<std::string>()) : std::optional<Record>();
    // Any other shape, or text that does not parse to an array, gives an empty array.
    return items && items->is_array() ? *items : Record::array();
}

}  // namespace plovex

namespace plovex {

std::vector<RateGroup> document_rate_groups(const Record& doc, bool reverse_charge) {
    auto paise_of = [&](const char* key) {
        auto value = to_number(member(doc, key));
        return value && std::isfinite(*value) ? to_paise(*value) : 0LL;
    };
    auto rate_value = to_number(member(doc, "gst_rate"));
    // The same 18% default is used by document_line_taxes, so both find the same line rates.
    double document_rate = rate_value && std::isfinite(*rate_value) ? *rate_value : 18.0;
    // Only a tax_type of exactly "IGST" selects the integrated tax; anything else, absence
    // included, splits into CGST and SGST.
    bool state_taxes = !(member(doc, "tax_type").is_string() && member(doc, "tax_type") == "IGST");
    std::vector<RateGroup> groups = gst_rate_groups(stored_items(doc), document_rate, state_taxes);
    // Under reverse charge the stored totals are not consulted; the recomputed group figures
    // stand.
    if (reverse_charge) return groups;
    // The stored subtotal and tax amounts are authoritative: with one group they are returned
    // under its rate, and with no lines under the document rate.
    RateGroup stored{groups.size() == 1 ? groups.front().rate : document_rate, paise_of("subtotal"),
                     paise_of("cgst_amount"), paise_of("sgst_amount"), paise_of("igst_amount")};
    if (groups.size() <= 1) return {stored};
    RateGroup& last = groups.back();
    // Earlier groups keep their computed figures and the last gets the stored totals minus theirs:
    // stored CGST 1000 with a first group of 450 leaves 550 for the last, so the rows sum exactly
    // to the stored amounts.
    for (const RateGroup& group : groups) {
        if (&group == &last) break;
        stored.taxable -= group.taxable;
        stored.cgst -= group.cgst;
        stored.sgst -= group.sgst;
        stored.igst -= group.igst;
    }
    last = RateGroup{last.rate, stored.taxable, stored.cgst, stored.sgst, stored.igst};
    return groups;
}

}  // namespace plovex

namespace plovex {

std::vector<RateGroup> document_line_taxes(const Record& doc, bool reverse_charge) {
    Record items = stored_items(doc);
    auto rate_value = to_number(member(doc, "gst_rate"));
    double document_rate = rate_value && std::isfinite(*rate_value) ? *rate_value : 18.0;
    std::vector<RateGroup> lines;
    for (const auto& item : items)
        lines.push_back(RateGroup{line_gst_rate(item, document_rate), line_amount_paise(item)});
    for (const RateGroup& group : document_rate_groups(doc, reverse_charge)) {
        long long taxable = 0;
        RateGroup given;
        std::vector<std::size_t> members;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rate == group.rate) {
                members.push_back(i);
                taxable += lines[i].taxable;
            }
        for (std::size_t k = 0; k < members.size(); ++k) {
            RateGroup& line = lines[members[k]];
            auto share = [&](long long tax, long long already) {
                // Each line but the last of a rate gets tax × its amount ÷ the rate's total,
                // rounded; the last takes the remainder. A CGST of 100 over three equal lines
                // gives 33, 33 and 34.
                if (k + 1 == members.size()) return tax - already;
                // When a rate's lines total zero, the earlier lines get nothing and the last takes
                // the whole tax.
                return taxable == 0 ? 0LL
                                    : static_cast<long long>(std::llround(static_cast<long double>(tax) *
                                                                          line.taxable / taxable));
            };
            line.cgst = share(group.cgst, given.cgst);
            line.sgst = share(group.sgst, given.sgst);
            line.igst = share(group.igst, given.igst);
            given.cgst += line.cgst;
            given.sgst += line.sgst;
            given.igst += line.igst;
        }
    }
    return lines;
}

}  // namespace plovex
