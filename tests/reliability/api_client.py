"""The one way the reliability scripts talk to a running plovex: a request on a new connection."""
import http.client
import json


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
