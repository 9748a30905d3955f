"""Start, stop and steer the fake platform from tests and scripts."""
import json
import os
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
CA_FILE = os.path.join(HERE, "certs", "ca.pem")
PYTHON = "/usr/bin/python3"


class FakePlatform:
    def __init__(self):
        self.proc = None
        self.port = None
        self._ssl = ssl.create_default_context(cafile=CA_FILE)

    @property
    def base(self):
        return f"https://127.0.0.1:{self.port}"

    def start(self, timeout=20.0):
        fd, port_file = tempfile.mkstemp(prefix="fake-platform-port-")
        os.close(fd)
        os.unlink(port_file)
        self.proc = subprocess.Popen(
            [PYTHON, os.path.join(HERE, "server.py"), "--port", "0", "--port-file", port_file],
            stdout=subprocess.DEVNULL, stderr=sys.stderr)
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(port_file):
                with open(port_file) as f:
                    self.port = int(f.read().strip())
                os.unlink(port_file)
                return self
            if self.proc.poll() is not None:
                raise RuntimeError("fake platform exited during start-up")
            time.sleep(0.05)
        self.stop()
        raise RuntimeError("fake platform did not start in time")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    # ---- control API --------------------------------------------------
    def call(self, method, path, payload=None, timeout=10):
        data = None if payload is None else json.dumps(payload).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, context=self._ssl, timeout=timeout) as resp:
            body = resp.read()
            return json.loads(body) if body else None

    def control(self, path, payload=None):
        """POST to /_control/<path> with a JSON payload."""
        return self.call("POST", "/_control/" + path.lstrip("/"), payload if payload is not None else {})

    def reset(self):
        self.control("reset")

    def requests(self, path=None):
        q = "" if path is None else "?path=" + urllib.parse.quote(path)
        return self.call("GET", "/_control/requests" + q)

    def script(self, path, method=None, status=200, body="", json_body=None, delay=0, times=1,
               headers=None, passthrough=False, cut_after=None, pad=0, pad_char=" "):
        """The next `times` requests to `path` get this answer; with `cut_after`
        their connection is cut once that many body bytes have arrived; with
        `pad` that many `pad_char` bytes follow the body."""
        plan = {"path": path, "status": status, "body": body, "delay": delay, "times": times,
                "headers": headers or {}, "passthrough": passthrough, "pad": pad, "pad_char": pad_char}
        if cut_after is not None:
            plan["cut_after"] = cut_after
        if method:
            plan["method"] = method
        if json_body is not None:
            plan["json"] = json_body
        self.control("script", plan)

    def use_unpinned_cert(self, on=True):
        self.use_cert("unpinned" if on else "pinned")

    def use_cert(self, which, sni=None):
        """Serve "pinned" (the default), "unpinned", "untrusted" or "otherhost",
        to every handshake or only to those naming the server `sni`."""
        plan = {"which": which}
        if sni is not None:
            plan["sni"] = sni
        self.control("cert", plan)

    def env(self):
        """The VT_* overrides that point the client at this platform."""
        b = self.base
        return {
            "VT_AUTH_URL": b + "/auth",
            "VT_GRAPHQL_URL": b + "/v1/graphql",
            "VT_STORAGE_URL": b + "/files",
            "VT_LOGS_URL": b + "/logs",
            "VT_RELEASES_URL": b + "/releases",
            "VT_REGISTRY_HOST": "registry.local.test",
            "VT_HOSTING_DOMAIN": "apps.local.test",
            "VT_AI_URL": b + "/ai",
            "SSL_CERT_FILE": CA_FILE,
        }


import urllib.parse  # noqa: E402  (used by requests())
