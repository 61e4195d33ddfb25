#!/usr/bin/env python3
"""Load soak of one plovex server: it keeps answering, keeps its memory, lets its threads go, and
cuts off a client that trickles its request.

1. Many client threads (three admins to one employee) loop over a mixed workload, each request on
   a new connection (the server speaks HTTP/1.0): sign-in (about every 20 requests, otherwise the
   kept token), the document list, a new draft, its issue, and the trial balance (403 for the
   employee, 200 for administrators). Every reply must have its expected status: any 5xx, any other
   4xx, or a connection error fails the run.
2. The server's resident memory (VmRSS) after a warm-up and at the end of the load must not have
   grown by more than half plus 20 MB.
3. After the load its thread count must come back to within 2 of the count before the load once
   idle connection threads have timed out (the server keeps them 60 s; we wait up to 75 s).
4. A slow client sends a request one byte per second. Meanwhile other requests are each answered
   in under 1 s, and the server cuts the slow client off within 40 s.

Exits 1 when anything failed.
"""
import argparse
import collections
import http.client
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

from api_client import request
from api_client import start_server as start_server_process

PASSWORDS = {"admin": "admin-pass-1", "employee": "staff-pass-1"}


def start_server(binary, root):
    env = dict(os.environ, LOCALAPPDATA=os.path.join(root, "lad"), USERPROFILE=os.path.join(root, "home"),
               XDG_CONFIG_HOME=os.path.join(root, "config"), PLOVEX_ADMIN_PASSWORD=PASSWORDS["admin"],
               PLOVEX_EMPLOYEE_PASSWORD=PASSWORDS["employee"])
    return start_server_process(binary, env, os.path.join(root, "server.log"),
                                os.path.join(root, "lad", "PlovexRelocation", "server_info.json"))


def proc_status(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return int(fields["VmRSS"].split()[0]) * 1024, int(fields["Threads"])


class Load:
    def __init__(self, port):
        self.port = port
        self.lock = threading.Lock()
        self.statuses = collections.Counter()
        self.requests = 0
        self.latencies = []
        self.failures = []
        self.stop = threading.Event()

    def fail(self, text):
        with self.lock:
            self.failures.append(text)
            if len(self.failures) <= 20:
                print("FAIL:", text, flush=True)

    def timed(self, label, expected, method, path, body=None, token=None):
        began = time.monotonic()
        try:
            status, reply = request(self.port, method, path, body, token)
        except (OSError, http.client.HTTPException) as error:
            with self.lock:
                self.statuses["connection error"] += 1
                self.requests += 1
            self.fail(f"{label}: {error!r}")
            return None
        with self.lock:
            self.statuses[status] += 1
            self.requests += 1
            self.latencies.append(time.monotonic() - began)
        if status != expected:
            self.fail(f"{label}: {status} (expected {expected}) {str(reply.get('error', ''))[:120]}")
            return None
        return reply

    def worker(self, index):
        role = "employee" if index % 4 == 3 else "admin"
        token, used, created = None, 0, 0
        while not self.stop.is_set():
            # A new customer every 25 documents keeps the listed set (and so each reply) bounded:
            # memory may then grow only by what the server keeps, not by what it is asked to send.
            customer = f"Soak {index}-{created // 25}"
            if token is None or used >= 20:
                reply = self.timed("sign-in", 200, "POST", "/api/auth/login",
                                   {"username": role, "password": PASSWORDS[role]})
                token, used = (reply["session"]["token"] if reply else None), 0
                if token is None:
                    time.sleep(0.5)
                    continue
            used += 4
            self.timed("document list", 200, "GET", f"/api/documents?q={customer.replace(' ', '+')}",
                       token=token)
            created += 1
            reply = self.timed("draft", 200, "POST", "/api/documents/draft",
                               {"customer_name": customer, "subtotal": 1000, "cgst_amount": 90,
                                "sgst_amount": 90, "total_tax": 180, "total_amount": 1180,
                                "items": [{"description": "Packing", "qty": 1, "rate": 1000, "amount": 1000}]},
                               token)
            if reply is None:
                continue
            self.timed("issue", 200, "POST", "/api/documents/issue", {"doc_id": reply["document"]["id"]}, token)
            self.timed(f"trial balance ({role})", 200 if role == "admin" else 403, "GET",
                       "/api/accounting/trial-balance", token=token)


def slow_client(port, load):
    """Trickle a request one byte a second; meanwhile time other requests. Returns seconds to cut-off."""
    text = (f"GET /api/health HTTP/1.0\r\nHost: 127.0.0.1:{port}\r\nX-Trickle: {'x' * 60}\r\n\r\n").encode()
    sock = socket.create_connection(("127.0.0.1", port))
    began = time.monotonic()
    probes = threading.Event()
    slowest = [0.0]

    def probe():
        token = None
        while not probes.is_set():
            started = time.monotonic()
            if token is None:
                reply = load.timed("probe sign-in", 200, "POST", "/api/auth/login",
                                   {"username": "admin", "password": PASSWORDS["admin"]})
                token = reply["session"]["token"] if reply else None
            else:
                load.timed("probe document list", 200, "GET", "/api/documents?q=Soak+0-0", token=token)
            slowest[0] = max(slowest[0], time.monotonic() - started)
            time.sleep(0.2)

    threads = [threading.Thread(target=probe, daemon=True) for _ in range(3)]
    for thread in threads:
        thread.start()
    outcome = None
    try:
        for byte in text:
            if time.monotonic() - began > 45:
                break
            try:
                sock.send(bytes([byte]))
            except OSError as error:
                outcome = f"send failed: {error!r}"
                break
            sock.settimeout(1.0)
            try:
                data = sock.recv(4096)
                outcome = "closed by the server" if not data else f"answered: {data[:60]!r}"
                break
            except socket.timeout:
                pass
            except OSError as error:
                outcome = f"reset: {error!r}"
                break
        else:
            outcome = "the whole request went through"
    finally:
        sock.close()
        probes.set()
        for thread in threads:
            thread.join()
    return time.monotonic() - began, outcome or "still open after 45 s", slowest[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--connections", type=int, default=16)
    parser.add_argument("--warmup", type=int, default=5)
    args = parser.parse_args()
    root = tempfile.mkdtemp(prefix="plovex-soak-")
    proc, port = start_server(os.path.abspath(args.binary), root)
    verdicts = []
    try:
        time.sleep(0.5)
        _, threads_before = proc_status(proc.pid)
        load = Load(port)
        workers = [threading.Thread(target=load.worker, args=(i,), daemon=True) for i in range(args.connections)]
        for worker in workers:
            worker.start()
        time.sleep(args.warmup)
        rss_start, _ = proc_status(proc.pid)
        with load.lock:
            counted, load.latencies = load.requests, []
        began = time.monotonic()
        time.sleep(args.seconds)
        rss_end, threads_end = proc_status(proc.pid)
        with load.lock:
            done, latencies = load.requests - counted, sorted(load.latencies)
        elapsed = time.monotonic() - began
        load.stop.set()
        for worker in workers:
            worker.join(timeout=60)
        print(f"load: {args.connections} clients, {done} requests in {elapsed:.1f} s = {done / elapsed:.1f} req/s; "
              f"replies by status {dict(load.statuses)}")
        if latencies:
            print(f"latency p50 {latencies[len(latencies) // 2] * 1000:.0f} ms, "
                  f"p95 {latencies[int(len(latencies) * 0.95)] * 1000:.0f} ms, max {latencies[-1] * 1000:.0f} ms")
        verdicts.append(("every reply as expected", not load.failures))
        bound = rss_start * 1.5 + 20 * 2**20
        print(f"RSS after warm-up {rss_start / 2**20:.1f} MB, at end {rss_end / 2**20:.1f} MB "
              f"(bound {bound / 2**20:.1f} MB)")
        verdicts.append(("memory bounded", rss_end <= bound))

        print(f"threads before load {threads_before}, at end of load {threads_end}")
        waited = time.monotonic()
        threads_now = threads_end
        while time.monotonic() - waited < 75:
            _, threads_now = proc_status(proc.pid)
            if threads_now <= threads_before + 2:
                break
            time.sleep(1)
        print(f"threads {threads_now} after {time.monotonic() - waited:.0f} s idle")
        verdicts.append(("idle threads released", threads_now <= threads_before + 2))

        failures_before = len(load.failures)
        took, outcome, slowest = slow_client(port, load)
        print(f"slow client: {outcome} after {took:.1f} s; slowest other request meanwhile {slowest * 1000:.0f} ms")
        verdicts.append(("other requests answered in under 1 s", slowest < 1.0 and len(load.failures) == failures_before))
        cut = outcome.startswith(("closed", "reset", "send failed")) or (
            outcome.startswith("answered") and b" 408 " in outcome.encode())
        verdicts.append(("slow client cut off within 40 s", cut and took <= 40))
        verdicts.append(("server still running", proc.poll() is None))
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
    for name, ok in verdicts:
        print(f"{'ok  ' if ok else 'FAIL'} {name}")
    if all(ok for _, ok in verdicts) and len(verdicts) == 6:
        print("PASSED")
        return 0
    print("FAILED")
    return 1


if __name__ == "__main__":
    sys.exit(main())
