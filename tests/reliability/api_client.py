"""The one way the reliability scripts talk to a running plovex: a request on a new connection."""
import http.client
import json
import subprocess
import time


def request(port, method, path, body=None, token=None, timeout=30):
    """(status, decoded reply); a reply that is not JSON comes back as {"raw": its start}.

    Raises OSError or http.client.HTTPException when the connection fails."""
    headers = {"Host": f"127.0.0.1:{port}"}
    data = None
    if body is not None:
        data = json.dumps(body).encode()
        headers["Content-Type"] = "application/json"
    if token:
        headers["Authorization"] = "Bearer " + token
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        conn.request(method, path, body=data, headers=headers)
        reply = conn.getresponse()
        raw = reply.read()
    finally:
        conn.close()
    try:
        return reply.status, json.loads(raw)
    except ValueError:
        return reply.status, {"raw": raw[:200].decode("latin-1")}


def start_server(binary, env, log_path, info_path, timeout=60):
    """Starts `binary --headless` and waits until server_info.json names it and /api/health answers.

    Answers (process, port). Starting is retried for two minutes, since the binary may be being
    rebuilt under us."""
    with open(log_path, "ab") as log:
        for attempt in range(13):
            try:
                proc = subprocess.Popen([binary, "--headless"], env=env, stdin=subprocess.DEVNULL, stdout=log,
                                        stderr=log)
                break
            except OSError as error:
                if attempt == 12:
                    raise
                print(f"cannot start {binary} ({error}); retrying in 10 s", flush=True)
                time.sleep(10)
    deadline = time.time() + timeout
    while time.time() < deadline:
        if proc.poll() is not None:
            raise RuntimeError(f"{binary} exited at start with status {proc.returncode}")
        try:
            with open(info_path) as f:
                info = json.load(f)
            if info["pid"] == proc.pid and request(info["port"], "GET", "/api/health")[0] == 200:
                return proc, info["port"]
        except (OSError, ValueError, KeyError, http.client.HTTPException):
            pass
        time.sleep(0.05)
    proc.kill()
    proc.wait()
    raise RuntimeError(f"{binary} did not come up within {timeout} s")
