#!/usr/bin/env bash
# The speed table: each measure beside its anchor, run in one go on this machine, printed as one
# Markdown table (ours, the anchor, the ratio, the goal). Ratios are what to compare between runs
# and machines; the absolute figures move with the load of the machine.
#
# Usage: bench/scripts/table.sh [BUILD_DIR]        (default: build, configured with PLOVEX_BUILD_BENCH=ON)
# Environment:
#   PLOVEX_BENCH_DATA   the ten-year set's folder (made on first use, which takes most of an hour)
#   DURATION=10s        length of each HTTP load run
# Needs: sqlite3, nginx (nginx-light), wrk, python3-reportlab (Debian packages).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
py=/usr/bin/python3 # Debian's, which has reportlab
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for tool in sqlite3 wrk; do
    command -v "$tool" >/dev/null || { echo "table.sh: '$tool' is not installed" >&2; exit 1; }
done
"$py" -c 'import reportlab' 2>/dev/null || { echo "table.sh: python3-reportlab is not installed" >&2; exit 1; }

# run BENCH FILTER: google-benchmark JSON of the matching benchmarks in $tmp/BENCH.json
run() {
    echo "running $1 ($2)…" >&2
    "$build/$1" --benchmark_filter="$2" --benchmark_format=json --benchmark_out="$tmp/$1.json" \
        --benchmark_out_format=json >/dev/null
}

run api_bench 'IssueInvoiceThroughApi|BareSqliteWriteTransaction'
run tally_bench 'ImportThatExportIntoFreshBooks'
run books_bench '^BM_(LedgerStatementBusiest|GstSummaryOneYear|BalanceSheet)(_SQL|_SQLReads)?$'
PLOVEX_PDF_BENCH_INVOICE="$tmp/invoice.json" run pdf_bench 'TwoHundredItem'
echo "running the reportlab rendering…" >&2
"$py" "$here/reportlab_invoice.py" "$tmp/invoice.json" "$root/resources/logo.webp" 10 >"$tmp/reportlab.json"
echo "running the HTTP load against nginx…" >&2
bash "$here/http_load.sh" "$build/plovex" >"$tmp/http.txt"
run ten_year_exports_bench 'BackupThroughApi'

"$py" - "$tmp" <<'PY'
import json, pathlib, re, sys

tmp = pathlib.Path(sys.argv[1])

def marks(bench):
    rows = json.loads((tmp / f"{bench}.json").read_text())["benchmarks"]
    return {re.sub(r"/.*", "", row["name"]): row for row in rows if row.get("run_type", "iteration") == "iteration"}

def ms(row):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[row["time_unit"]]
    return row["real_time"] * scale

table = []
api = marks("api_bench")
issue, bare = ms(api["BM_IssueInvoiceThroughApi"]), ms(api["BM_BareSqliteWriteTransaction"])
table.append(("issuing invoices one after another through the API", f"{issue:.2f} ms per invoice",
              f"{bare:.2f} ms per bare one-row commit", bare / issue, "≥ 1.0× the rate", bare / issue >= 1.0))
tally = marks("tally_bench")["BM_ImportThatExportIntoFreshBooks"]
rate = tally["vouchers_per_s"]
table.append(("Tally import of a year's vouchers into fresh books", f"{rate:.0f} vouchers/s", "—", None,
              "≥ 500 vouchers/s", rate >= 500))
books = marks("books_bench")
for name, label in (("LedgerStatementBusiest", "ledger statement of the busiest ledger"),
                    ("GstSummaryOneYear", "GST summary of a year"), ("BalanceSheet", "balance sheet")):
    ours, query = ms(books[f"BM_{name}"]), ms(books[f"BM_{name}_SQL"])
    table.append((label, f"{ours:.1f} ms", f"{query:.1f} ms (the query)", ours / query, "≤ 1.5×", ours / query <= 1.5))
# The GST summary also reconciles with the books, which reads ten years of GST postings: beside its
# invoice query, the same summary against every read it makes.
ours, reads = ms(books["BM_GstSummaryOneYear"]), ms(books["BM_GstSummaryOneYear_SQLReads"])
table.append(("GST summary of a year, against all its reads", f"{ours:.1f} ms", f"{reads:.1f} ms (the reads)",
              ours / reads, "—", None))
pdf = ms(marks("pdf_bench")["BM_TwoHundredItemInvoiceWithTerms"])
reportlab = json.loads((tmp / "reportlab.json").read_text())["median_ms"]
table.append(("200-item invoice PDF", f"{pdf:.1f} ms", f"{reportlab:.1f} ms (reportlab)", reportlab / pdf,
              "≥ 3× faster", reportlab / pdf >= 3))
http = (tmp / "http.txt").read_text()
ours_rate = float(re.search(r"plovex /api/health:\s+([\d.]+)", http).group(1))
nginx_rate = float(re.search(r"nginx static:\s+([\d.]+)", http).group(1))
table.append(("`GET /api/health`, new connection per request, 8 clients", f"{ours_rate:.0f} req/s",
              f"{nginx_rate:.0f} req/s (nginx)", ours_rate / nginx_rate, "≥ 1.0×", ours_rate / nginx_rate >= 1.0))
backup = marks("ten_year_exports_bench")["BM_BackupThroughApi"]
table.append(("backup of the ten-year database", f"{backup['backup_ms']:.0f} ms",
              f"{backup['sqlite3_backup_ms']:.0f} ms (`sqlite3 .backup`)", backup["ratio_to_sqlite3"], "≤ 1.2×",
              backup["ratio_to_sqlite3"] <= 1.2))

print("| measure | ours | anchor | ratio | goal | met |")
print("|---|---|---|---|---|---|")
for label, ours, anchor, ratio, goal, met in table:
    shown = "—" if ratio is None else f"{ratio:.2f}×"
    verdict = "—" if met is None else "yes" if met else "no"
    print(f"| {label} | {ours} | {anchor} | {shown} | {goal} | {verdict} |")
PY
