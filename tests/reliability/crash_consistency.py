#!/usr/bin/env python3
"""Crash consistency of the books under SIGKILL.

Client threads drive a running plovex as an administrator: they draft and issue invoices (CGST/SGST
and IGST) and quotations, cancel issued documents and issue them again (their numbers come back
from the recycled pool), post balanced vouchers on ledgers of the seeded chart and record expenses
linked to invoices. At random moments the server is killed with SIGKILL and started again on the
same folders. After every restart, with the clients parked, the database file (read-only) and the
API must show books that are whole:

  a. GET /api/integrity verifies the hash chain; the chain's indexes and links are consecutive;
  b. issued numbers are unique and follow their series' format; in every series (type, prefix,
     year) each seq ever handed out is held by exactly one issued document or waits exactly once
     in recycled_numbers, and the seqs handed out are 1..max without a gap;
  c. every issued invoice has its TX-ISSUE postings and its SALES voucher with lines, every
     cancelled one its TX-CANCEL reversal and CREDIT_NOTE voucher, every expense its two postings
     and its PAYMENT voucher, every voucher its balanced lines and (for the engine's own) its
     postings; no posting belongs to nothing and no transaction is unbalanced or half-written;
  d. total debits equal total credits over all ledger entries;
  e. every write that a client saw acknowledged (200) before a kill is still in the file.

A second phase runs two server processes over the same folders at once, clients driving both, and
kills either. Now and then a client sends one issue or cancel through both servers at the same
moment, as two users in two windows might: one of the two must win and the other be refused, and
the books must stay whole. There, refusals that two processes may legitimately give each other
("database is locked", a unique-constraint collision, "already issued") are counted, not failed.

A request cut by a kill is expected to fail; a 5xx reply, a dropped connection while the server is
up, or (with one server) any 4xx reply is a failure. Exits 1 when anything failed.
"""
import argparse
import collections
import http.client
import os
import random
import re
import signal
import sqlite3
import sys
import tempfile
import threading
import time

import api_client

ADMIN = ("admin", "admin-pass-1")
CUSTOMERS = ["Sharma Logistics", "Shah Packers", "Mehta Movers", "Iyer Exports"]  # SHA is shared by two
VOUCHER_TYPES = ["JOURNAL", "PAYMENT", "RECEIPT", "CONTRA", "PURCHASE"]
# Refusals that two processes on one file may give each other; anything else is a fault.
CROSS_PROCESS_REFUSALS = ("database is locked", "UNIQUE constraint failed")


class Failures:
    def __init__(self):
        self.lock = threading.Lock()
        self.items = []

    def add(self, text):
        with self.lock:
            self.items.append(text)
            if len(self.items) <= 40:
                print("FAIL:", text, flush=True)


class Server:
    """One plovex process over the shared scratch folders."""

    def __init__(self, binary, root, name):
        self.binary, self.root, self.name = binary, root, name
        self.app_data = os.path.join(root, "lad", "PlovexRelocation")
        self.proc = None
        self.port = None
        # Odd while the server is down or starting, even while it serves; bumped at every kill and
        # every start, so that a failed request can tell whether a kill came in its way.
        self.generation = -1

    def env(self):
        env = dict(os.environ)
        env.update(LOCALAPPDATA=os.path.join(self.root, "lad"), USERPROFILE=os.path.join(self.root, "home"),
                   XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                   PLOVEX_ADMIN_PASSWORD=ADMIN[1], PLOVEX_EMPLOYEE_PASSWORD="staff-pass-1")
        return env

    def start(self, timeout=60):
        self.proc, self.port = api_client.start_server(
            self.binary, self.env(), os.path.join(self.root, f"{self.name}.log"),
            os.path.join(self.app_data, "server_info.json"), timeout)
        self.generation += 1

    def kill(self):
        self.generation += 1
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.kill()


def request(server, method, path, body=None, token=None, timeout=60):
    """One request to a server of this run; see api_client.request."""
    return api_client.request(server.port, method, path, body, token, timeout)


class Gate:
    """Clients pass it between operations; the killer closes it to park them all for a check."""

    def __init__(self, count):
        self.cv = threading.Condition()
        self.count, self.parked, self.closed, self.stopping = count, 0, False, False

    def checkpoint(self):
        with self.cv:
            while self.closed:
                self.parked += 1
                self.cv.notify_all()
                self.cv.wait()
                self.parked -= 1
            return not self.stopping

    def close(self):
        """Clients stop at their next checkpoint; requests in flight go on (a kill may cut them)."""
        with self.cv:
            self.closed = True

    def wait_parked(self, timeout=120):
        with self.cv:
            if not self.cv.wait_for(lambda: self.parked == self.count, timeout):
                raise RuntimeError("clients did not park within %d s" % timeout)

    def open(self, stopping=False):
        with self.cv:
            self.closed, self.stopping = False, stopping
            self.cv.notify_all()


class Cut(Exception):
    """The request was cut by a kill: its outcome is unknown."""


class Refused(Exception):
    """A cross-process refusal (two servers): nothing was acknowledged."""


class Client(threading.Thread):
    def __init__(self, index, servers, gate, failures, seed, ledgers, dual):
        super().__init__(daemon=True)
        self.index, self.servers, self.gate, self.failures = index, servers, gate, failures
        self.rng = random.Random(seed)
        self.ledgers, self.dual = ledgers, dual
        self.tokens = {}
        self.docs = {}  # id -> {"doc_type", "status", "number"} as last acknowledged
        self.uncertain = set()  # ids whose last change was cut by a kill
        self.vouchers = {}  # id -> voucher_number, acknowledged
        self.expenses = set()  # ids, acknowledged
        self.done = collections.Counter()
        self.cut = 0
        self.refusals = collections.Counter()
        self.stats_lock = threading.Lock()  # contended changes count from two threads

    def call(self, method, path, body=None):
        server = self.rng.choice(self.servers)
        return self.send(server, method, path, body, self.token(server))

    def token(self, server):
        if server.name not in self.tokens:
            login = {"username": ADMIN[0], "password": ADMIN[1]}
            self.tokens[server.name] = self.send(server, "POST", "/api/auth/login", login)["session"]["token"]
        return self.tokens[server.name]

    def send(self, server, method, path, body=None, token=None, refusals=CROSS_PROCESS_REFUSALS):
        generation = server.generation
        try:
            status, reply = request(server, method, path, body, token)
        except (OSError, http.client.HTTPException) as error:
            if generation % 2 or server.generation != generation:
                with self.stats_lock:
                    self.cut += 1
                raise Cut()
            self.failures.add(f"{method} {path} to {server.name} (up) failed without a reply: {error!r}")
            raise Cut()
        if status >= 500:
            self.failures.add(f"{method} {path} answered {status}: {reply}")
            raise Cut()
        if status != 200:
            message = str(reply.get("error", reply))
            matched = [m for m in refusals if m in message] if self.dual and status == 400 else []
            if matched:
                with self.stats_lock:
                    self.refusals[matched[0]] += 1
                raise Refused()
            self.failures.add(f"{method} {path} answered {status}: {message}")
            raise Cut()
        return reply

    def run(self):
        while self.gate.checkpoint():
            try:
                self.step()
            except (Cut, Refused):
                pass
            except Exception as error:  # a broken reply shape is a failure too
                self.failures.add(f"client {self.index}: {error!r}")

    def step(self):
        if self.uncertain:
            doc_id = next(iter(self.uncertain))
            doc = self.call("GET", f"/api/documents/{doc_id}")["document"]
            self.uncertain.discard(doc_id)
            self.remember(doc)
            return
        issued = [i for i, d in self.docs.items() if d["status"] == "ISSUED"]
        cancelled = [i for i, d in self.docs.items() if d["status"] == "CANCELLED"]
        invoices = [self.docs[i]["number"] for i in issued if self.docs[i]["doc_type"] == "INVOICE"]
        choice = self.rng.random()
        if self.dual and choice < 0.15:
            self.contend(issued)
        elif choice < 0.35 or not issued:
            self.new_document()
        elif choice < 0.50:
            self.change(self.rng.choice(issued), "cancel")
        elif choice < 0.62 and cancelled:
            self.change(self.rng.choice(cancelled), "issue")
        elif choice < 0.82:
            self.new_voucher()
        elif invoices:
            self.new_expense(self.rng.choice(invoices))

    def remember(self, doc):
        self.docs[doc["id"]] = {"doc_type": doc["doc_type"], "status": doc["status"], "number": doc["doc_number"]}

    def new_document(self):
        paise = self.rng.randint(50_000, 5_000_000)
        body = {"doc_type": "INVOICE" if self.rng.random() < 0.85 else "QUOTATION",
                "customer_name": self.rng.choice(CUSTOMERS), "subtotal": paise / 100,
                "items": [{"description": "Packing and transport", "sac": "996511", "qty": 1,
                           "rate": paise / 100, "amount": paise / 100, "cost": 0}]}
        if self.rng.random() < 0.5:
            half = round(paise * 0.09)
            body.update(tax_type="CGST_SGST", cgst_amount=half / 100, sgst_amount=half / 100,
                        total_tax=2 * half / 100, total_amount=(paise + 2 * half) / 100)
        else:
            tax = round(paise * 0.18)
            body.update(tax_type="IGST", igst_amount=tax / 100, total_tax=tax / 100,
                        total_amount=(paise + tax) / 100, customer_state="Maharashtra")
        doc = self.call("POST", "/api/documents/draft", body)["document"]
        self.remember(doc)
        self.done["draft"] += 1
        self.change(doc["id"], "issue")

    def change(self, doc_id, action):
        try:
            doc = self.call("POST", f"/api/documents/{action}", {"doc_id": doc_id})["document"]
        except Cut:
            self.uncertain.add(doc_id)
            raise
        except Refused:
            self.uncertain.add(doc_id)  # a refusal after the commit (its log line) is possible
            raise
        self.remember(doc)
        self.done[action] += 1

    def contend(self, issued):
        """One change sent through both servers at once, as two users in two windows might."""
        if issued and self.rng.random() < 0.5:
            doc_id, action = self.rng.choice(issued), "cancel"
        else:
            doc_id, action = self.call("POST", "/api/documents/draft", {"customer_name": "Contested Moves",
                                                                       "subtotal": 1000, "cgst_amount": 90,
                                                                       "sgst_amount": 90, "total_tax": 180,
                                                                       "total_amount": 1180,
                                                                       "items": [{"description": "Packing", "qty": 1,
                                                                                  "rate": 1000}]})["document"]["id"], "issue"
        tokens = {server.name: self.token(server) for server in self.servers}
        # The loser of the two is told that the document has already changed.
        refusals = CROSS_PROCESS_REFUSALS + ("has already been issued", "Only ISSUED documents can be cancelled")

        winners = []

        def one(server):
            try:
                self.send(server, "POST", f"/api/documents/{action}", {"doc_id": doc_id}, tokens[server.name],
                          refusals)
                winners.append(server.name)
            except (Cut, Refused):
                pass

        threads = [threading.Thread(target=one, args=(server,)) for server in self.servers]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        if len(winners) > 1:
            self.failures.add(f"{action} of document {doc_id} sent through both servers at once: "
                              "both answered 200")
        self.uncertain.add(doc_id)
        self.done["contended " + action] += 1

    def new_voucher(self):
        names = self.rng.sample(self.ledgers, self.rng.randint(2, 4))
        total = self.rng.randint(100, 2_000_000)
        # Split the total over the debit lines and again over the credit lines, in paise.
        debit_count = self.rng.randint(1, len(names) - 1)
        lines = []
        for side, group in (("DR", debit_count), ("CR", len(names) - debit_count)):
            cuts = sorted(self.rng.sample(range(1, total), group - 1)) if group > 1 else []
            parts = [b - a for a, b in zip([0] + cuts, cuts + [total])]
            for part in parts:
                lines.append({"ledger_name": names[len(lines)], "type": side, "amount": part / 100,
                              "particulars": f"client {self.index}"})
        voucher = self.call("POST", "/api/accounting/vouchers",
                            {"voucher_type": self.rng.choice(VOUCHER_TYPES), "narration": "reliability run",
                             "lines": lines})["voucher"]
        self.vouchers[voucher["id"]] = voucher["voucher_number"]
        self.done["voucher"] += 1

    def new_expense(self, doc_number):
        reply = self.call("POST", "/api/expenses",
                          {"category": "Transport / Fuel", "amount": self.rng.randint(100, 500_000) / 100,
                           "doc_number": doc_number, "description": f"client {self.index}"})
        self.expenses.add(reply["expense"]["id"])
        self.done["expense"] += 1


# ---------------------------------------------------------------------------------------------
# Checks of the file


def series_number(doc_type, prefix, seq, year):
    return f"{'Plovex' if doc_type == 'INVOICE' else 'Plovex-Q'}/{prefix}/{seq:03d}/{year}"


def check_file(db_path, clients):
    """Every problem of the books in the file, as texts."""
    problems = []
    con = sqlite3.connect(f"file:{db_path}?mode=ro", uri=True, isolation_level=None)
    con.row_factory = sqlite3.Row
    try:
        con.execute("BEGIN")  # one snapshot for every read below
        rows = lambda sql: con.execute(sql).fetchall()  # noqa: E731
        verdict = rows("PRAGMA integrity_check")[0][0]
        if verdict != "ok":
            problems.append(f"SQLite integrity_check: {verdict}")
        docs = {r["id"]: r for r in rows("SELECT * FROM documents")}
        pool = rows("SELECT * FROM recycled_numbers")
        entries = rows("SELECT * FROM ledger_entries ORDER BY entry_index")
        vouchers = {r["voucher_number"]: r for r in rows("SELECT * FROM vouchers")}
        lines = collections.defaultdict(list)
        for r in rows("SELECT * FROM voucher_lines ORDER BY id"):
            lines[r["voucher_id"]].append(r)
        expenses = {r["id"]: dict(r) for r in rows("SELECT * FROM expenses")}
        con.execute("COMMIT")
    finally:
        con.close()

    # b. numbering
    issued_numbers = collections.Counter(d["doc_number"] for d in docs.values() if d["status"] == "ISSUED")
    for number, count in issued_numbers.items():
        if count > 1:
            problems.append(f"number {number} is held by {count} issued documents")
    handed_out = collections.defaultdict(set)
    holders = collections.Counter()
    for d in docs.values():
        if d["status"] == "DRAFT":
            continue
        key = (d["doc_type"], d["prefix"], d["year"])
        handed_out[key].add(d["seq"])
        if d["doc_number"] != series_number(*key[:2], d["seq"], key[2]):
            problems.append(f"document {d['id']} has number {d['doc_number']} for seq {d['seq']} of {key}")
        if d["status"] == "ISSUED":
            holders[key + (d["seq"],)] += 1
    for p in pool:
        key = (p["doc_type"], p["prefix"], p["year"])
        handed_out[key].add(p["seq"])
        holders[key + (p["seq"],)] += 1
    for key, seqs in handed_out.items():
        missing = sorted(set(range(1, max(seqs) + 1)) - seqs)
        if missing:
            problems.append(f"series {key} skips seq {missing[:10]}{' ...' if len(missing) > 10 else ''}")
        for seq in seqs:
            if holders[key + (seq,)] != 1:
                problems.append(f"series {key} seq {seq} is issued or pooled {holders[key + (seq,)]} times "
                                "(must be exactly once)")

    # a. chain shape (the API checks the hashes)
    previous = None
    for position, e in enumerate(entries, 1):
        if e["entry_index"] != position or (previous and e["previous_hash"] != previous):
            problems.append(f"ledger chain broken at entry_index {e['entry_index']}")
            break
        previous = e["current_hash"]

    # c, d. postings: every append balanced, every append belongs to something
    appends = collections.defaultdict(list)  # transaction_id -> list of appends (rows of one timestamp)
    by_key = collections.OrderedDict()
    for e in entries:
        by_key.setdefault((e["transaction_id"], e["timestamp"]), []).append(e)
    for (tx, _), group in by_key.items():
        appends[tx].append(group)
        debit, credit = sum(e["debit"] for e in group), sum(e["credit"] for e in group)
        if abs(debit - credit) > 0.005 * len(group):
            problems.append(f"transaction {tx} is unbalanced: debits {debit:.2f} credits {credit:.2f}")
    total_debit = sum(e["debit"] for e in entries)
    total_credit = sum(e["credit"] for e in entries)
    if abs(total_debit - total_credit) > 0.005 * max(1, len(entries)):
        problems.append(f"ledger totals differ: debits {total_debit:.2f} credits {total_credit:.2f}")

    def rows_of(group):
        return sorted((e["account"], round(e["debit"], 2), round(e["credit"], 2)) for e in group)

    def voucher_ok(number, voucher_type):
        v = vouchers.get(number)
        if v is None:
            return f"voucher {number} is missing"
        if v["voucher_type"] != voucher_type:
            return f"voucher {number} has type {v['voucher_type']}"
        if len(lines[v["id"]]) < 2:
            return f"voucher {number} has {len(lines[v['id']])} lines"
        return None

    sale_count = collections.Counter()
    for tx, groups in appends.items():
        kind = next((k for k in ("TX-ISSUE-", "TX-CANCEL-") if tx.startswith(k)), None)
        if kind:
            # "{number}-{id}", and "-{n}" after it when the same event happens to the document again.
            parts = re.fullmatch(r"(.+?)-(\d+)(-\d+)?", tx[len(kind):])
            number, doc_id, again = parts.groups() if parts else ("", "", None)
            d = docs.get(int(doc_id)) if doc_id.isdigit() else None
            if d is None or d["doc_type"] != "INVOICE":
                problems.append(f"postings {tx} belong to no invoice")
                continue
            sale_count[(d["id"], kind)] += len(groups)
            postings = [("Accounts Receivable", d["total_amount"], 0.0), ("Relocation Income", 0.0, d["subtotal"])]
            for account, column in (("GST Output - CGST", "cgst_amount"), ("GST Output - SGST", "sgst_amount"),
                                    ("GST Output - IGST", "igst_amount")):
                if d[column] > 0:
                    postings.append((account, 0.0, d[column]))
            if kind == "TX-CANCEL-":
                postings = [(a, c, dr) for a, dr, c in postings]
            expected = sorted((a, round(dr, 2), round(c, 2)) for a, dr, c in postings)
            for group in groups:
                if rows_of(group) != expected:
                    problems.append(f"postings {tx} are {rows_of(group)}, expected {expected}")
            voucher = ("VCH-SAL-" if kind == "TX-ISSUE-" else "VCH-REV-") + f"{number}-{doc_id}{again or ''}"
            trouble = voucher_ok(voucher, "SALES" if kind == "TX-ISSUE-" else "CREDIT_NOTE")
            if trouble:
                problems.append(f"{tx}: {trouble}")
        elif tx.startswith("TX-EXP-"):
            expense = expenses.get(int(tx[7:])) if tx[7:].isdigit() else None
            if expense is None:
                problems.append(f"postings {tx} belong to no expense")
        elif tx[3:] not in vouchers:
            problems.append(f"postings {tx} belong to no voucher")
        elif len(groups) != 1 or len(groups[0]) != len(lines[vouchers[tx[3:]]["id"]]):
            problems.append(f"voucher {tx[3:]} has {len(groups)} appends for its lines")

    for d in docs.values():
        if d["doc_type"] != "INVOICE" or d["status"] == "DRAFT":
            continue
        net = sale_count[(d["id"], "TX-ISSUE-")] - sale_count[(d["id"], "TX-CANCEL-")]
        want = 1 if d["status"] == "ISSUED" else 0
        if net != want:
            problems.append(f"invoice {d['id']} ({d['status']} {d['doc_number']}) has {net} unreversed sales")
        kind = "TX-ISSUE-" if d["status"] == "ISSUED" else "TX-CANCEL-"
        if not sale_count[(d["id"], kind)]:
            problems.append(f"invoice {d['id']} ({d['status']}) lacks postings {kind}{d['doc_number']}-{d['id']}")
    for d in docs.values():
        if d["doc_type"] != "INVOICE" and any(sale_count[(d["id"], k)] for k in ("TX-ISSUE-", "TX-CANCEL-")):
            problems.append(f"quotation {d['id']} has postings")

    for e in expenses.values():
        groups = appends.get(f"TX-EXP-{e['id']}", [])
        paid_from = e.get("paid_from") or "Bank/Cash"  # expenses recorded before the ledger was chosen
        charged_to = e.get("expense_ledger") or "Direct Move Expenses"
        expected = sorted([(paid_from, 0.0, e["amount"]), (charged_to, e["amount"], 0.0)])
        if len(groups) != 1 or rows_of(groups[0]) != expected:
            problems.append(f"expense {e['id']} has postings {[rows_of(g) for g in groups]}")
        trouble = voucher_ok(f"VCH-PAY-EXP-{e['id']}", "PAYMENT")
        if trouble:
            problems.append(f"expense {e['id']}: {trouble}")

    for number, v in vouchers.items():
        ls = lines[v["id"]]
        debit = sum(x["amount"] for x in ls if x["type"] == "DR")
        credit = sum(x["amount"] for x in ls if x["type"] == "CR")
        if len(ls) < 2 or abs(debit - credit) > 0.005 * len(ls):
            problems.append(f"voucher {number} has {len(ls)} lines, DR {debit:.2f} CR {credit:.2f}")
        if not number.startswith("VCH-") and f"TX-{number}" not in appends:
            problems.append(f"voucher {number} has no postings")

    # e. acknowledged writes survived
    for client in clients:
        for doc_id, known in client.docs.items():
            if doc_id in client.uncertain:
                continue
            d = docs.get(doc_id)
            if d is None or d["status"] != known["status"] or d["doc_number"] != known["number"]:
                found = None if d is None else (d["status"], d["doc_number"])
                problems.append(f"acknowledged document {doc_id} {known['status']} {known['number']} "
                                f"is now {found}")
        numbers = {v["id"]: n for n, v in vouchers.items()}
        for voucher_id, number in client.vouchers.items():
            if numbers.get(voucher_id) != number:
                problems.append(f"acknowledged voucher {voucher_id} {number} is gone")
        for expense_id in client.expenses - set(expenses):
            problems.append(f"acknowledged expense {expense_id} is gone")
    return problems, {"documents": len(docs), "ledger_entries": len(entries), "vouchers": len(vouchers),
                      "expenses": len(expenses), "pool": len(pool)}


REPORTED = set()


def check(server, db_path, clients, failures, label):
    problems, sizes = check_file(db_path, clients)
    status, reply = request(server, "GET", "/api/integrity")
    if status != 200 or reply.get("verified") is not True:
        problems.append(f"GET /api/integrity: {status} {reply}")
    fresh = [problem for problem in problems if problem not in REPORTED]  # each problem once
    REPORTED.update(fresh)
    for problem in fresh[:20]:
        failures.add(f"{label}: {problem}")
    return not problems, sizes


# ---------------------------------------------------------------------------------------------


def run_phase(name, servers, clients_count, kills, rng, failures, root):
    db_path = os.path.join(root, "lad", "PlovexRelocation", "data", "plovex.db")
    token = request(servers[0], "POST", "/api/auth/login", {"username": ADMIN[0], "password": ADMIN[1]})[1]
    token = token["session"]["token"]
    status, reply = request(servers[0], "GET", "/api/accounting/ledgers", token=token)
    ledgers = [ledger["name"] for ledger in reply["ledgers"]]
    gate = Gate(clients_count)
    clients = [Client(i, servers, gate, failures, rng.random(), ledgers, len(servers) > 1)
               for i in range(clients_count)]
    for client in clients:
        client.start()
    passed = 0
    sizes = {}
    for kill in range(1, kills + 1):
        time.sleep(rng.uniform(0.3, 2.0))
        victim = rng.choice(servers)
        gate.close()
        victim.kill()
        gate.wait_parked()
        victim.start()
        ok, sizes = check(victim, db_path, clients, failures, f"{name} kill {kill} ({victim.name})")
        passed += ok
        gate.open()
    gate.close()
    gate.wait_parked()
    ok, sizes = check(servers[0], db_path, clients, failures, f"{name} final")
    passed += ok
    gate.open(stopping=True)
    for client in clients:
        client.join(timeout=30)
    done = sum((c.done for c in clients), collections.Counter())
    refusals = sum((c.refusals for c in clients), collections.Counter())
    print(f"{name}: {kills} kills, checks passed {passed}/{kills + 1}, operations acknowledged "
          f"{dict(done)}, requests cut by kills {sum(c.cut for c in clients)}, "
          f"cross-process refusals {dict(refusals)}, file now {sizes}", flush=True)
    return passed == kills + 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--kills", type=int, default=20, help="kills of the single server")
    parser.add_argument("--dual-kills", type=int, default=25, help="kills in the two-server phase")
    parser.add_argument("--clients", type=int, default=4)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    print(f"seed {seed}", flush=True)
    rng = random.Random(seed)
    failures = Failures()
    started = time.time()
    root = tempfile.mkdtemp(prefix="plovex-crash-")
    servers = [Server(os.path.abspath(args.binary), root, "server-a")]
    try:
        servers[0].start()
        single_ok = run_phase("single server", servers, args.clients, args.kills, rng, failures, root)
        servers.append(Server(os.path.abspath(args.binary), root, "server-b"))
        servers[1].start()  # after server-a is up, so server_info.json names it in between
        dual_ok = run_phase("two servers", servers, args.clients, args.dual_kills, rng, failures, root)
    except Exception as error:
        failures.add(f"run aborted: {error!r}")
        single_ok = dual_ok = False
    finally:
        for server in servers:
            server.stop()
    print(f"elapsed {time.time() - started:.1f} s; scratch folder {root}")
    if failures.items or not (single_ok and dual_ok):
        print(f"FAILED: {len(failures.items)} failure(s)")
        return 1
    print("PASSED")
    return 0


if __name__ == "__main__":
    sys.exit(main())
