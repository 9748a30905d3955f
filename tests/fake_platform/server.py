#!/usr/bin/python3
"""The local Vantora platform for tests and the demo.

One aiohttp HTTPS origin on 127.0.0.1 serves every platform service under its
own path prefix (/auth, /v1/graphql, /files, /logs, /releases, /ai), so the
client's VT_* address overrides point at it. Each service lives in
services/<name>.py and exposes `setup(app, platform)`.

Tests steer it through the control API under /_control: record and read
requests, script the next answers of any path, delay answers, and switch the
served certificate to one whose key is not pinned ("unpinned"), one from a CA
the client does not trust ("untrusted") or a trusted one for another host
name ("otherhost"), to every handshake or only to those naming one server
("sni": name), so one client of the same process can meet it alone. A
script with "cut_after": N cuts the request's connection once N bytes of its
body have arrived, without an answer, as a line that fails mid-upload does.
A script with "pad": N streams N bytes of "pad_char" (a space by default, so
a JSON answer stays JSON) after its body, for a server that answers without
measure; the padding stops when the client goes away.

Run: server.py [--port N] [--port-file PATH]
"""
import argparse
import asyncio
import importlib
import json
import os
import pkgutil
import signal
import ssl
import sys
import time

from aiohttp import web

HERE = os.path.dirname(os.path.abspath(__file__))
CERTS = os.path.join(HERE, "certs")
sys.path.insert(0, os.path.dirname(HERE))


class Scripted:
    """One scripted answer for requests matching method and path."""

    def __init__(self, plan):
        self.method = plan.get("method")  # None matches any
        self.path = plan["path"]
        self.status = plan.get("status", 200)
        self.body = plan.get("body", "")
        self.json = plan.get("json")
        self.headers = plan.get("headers", {})
        self.delay = float(plan.get("delay", 0))
        self.times = plan.get("times", 1)  # None = forever
        self.passthrough = plan.get("passthrough", False)  # delay only
        self.cut_after = plan.get("cut_after")  # body bytes read before the connection is cut
        self.pad = int(plan.get("pad", 0))  # bytes streamed after the body
        self.pad_char = plan.get("pad_char", " ")

    def matches(self, request):
        if self.method and self.method != request.method:
            return False
        return request.path == self.path


class Platform:
    """State shared by every service; services keep their own in attributes."""

    def __init__(self):
        self.reset()
        self.ssl_pinned = None
        self.ssl_others = {}  # certificate name -> context, for the cert control
        self.serve_cert = "pinned"
        self.serve_cert_sni = None  # only handshakes naming this server, None: all

    def reset(self):
        self.requests = []
        self.scripts = []
        self.services = {}
        for hook in getattr(self, "_reset_hooks", []):
            hook()

    def on_reset(self, hook):
        if not hasattr(self, "_reset_hooks"):
            self._reset_hooks = []
        self._reset_hooks.append(hook)
        hook()

    def take_script(self, request):
        for s in self.scripts:
            if s.matches(request):
                return self.take(s)
        return None

    def take(self, script):
        """Counts one use of a script; its last use removes it."""
        if script.times is not None:
            script.times -= 1
            if script.times <= 0:
                self.scripts.remove(script)
        return script


def make_ssl(platform):
    def ctx(name):
        c = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        c.load_cert_chain(os.path.join(CERTS, name + ".pem"), os.path.join(CERTS, name + ".key"))
        return c

    platform.ssl_pinned = ctx("leaf")
    platform.ssl_others = {name: ctx(name) for name in ("unpinned", "untrusted", "otherhost")}

    def pick(sslobj, server_name, _ctx):
        other = platform.ssl_others.get(platform.serve_cert)
        if other is not None and platform.serve_cert_sni in (None, server_name):
            sslobj.context = other

    platform.ssl_pinned.sni_callback = pick
    return platform.ssl_pinned


PAD_PIECE = 1 << 16


async def padded_answer(request, script):
    """The script's answer followed by `pad` bytes, streamed piece by piece so
    the server holds no more than one piece of it."""
    body = json.dumps(script.json).encode() if script.json is not None else script.body.encode()
    resp = web.StreamResponse(status=script.status, headers=script.headers)
    resp.content_type = "application/json" if script.json is not None else "text/plain"
    await resp.prepare(request)
    try:
        await resp.write(body)
        piece = (script.pad_char * PAD_PIECE).encode()[:PAD_PIECE]
        left = script.pad
        while left > 0:
            # aiohttp writes into a closed connection without a word: look.
            if request.transport is None or request.transport.is_closing():
                return resp
            await resp.write(piece[:left])
            left -= len(piece)
        await resp.write_eof()
    except (ConnectionError, RuntimeError):
        pass  # the client stopped reading: that is what a bounded client does
    return resp


async def cut_connection(platform, request, after):
    """Reads `after` body bytes (or the whole body, if shorter), records the
    request as cut and drops the connection without an answer."""
    got = 0
    while got < after:
        chunk = await request.content.read(min(65536, after - got))
        if not chunk:
            break
        got += len(chunk)
    platform.requests.append({"time": time.time(), "method": request.method, "path": request.path,
                              "query": request.query_string, "headers": dict(request.headers),
                              "body": "", "body_size": got, "cut": True})
    request.transport.abort()
    # Nothing can be answered on an aborted connection; end the handler quietly.
    raise asyncio.CancelledError()


@web.middleware
async def record_and_script(request, handler):
    platform = request.app["platform"]
    if request.path.startswith("/_control"):
        return await handler(request)
    pending = next((s for s in platform.scripts if s.cut_after is not None and s.matches(request)), None)
    if pending is not None:
        platform.take(pending)
        await cut_connection(platform, request, int(pending.cut_after))
    body = await request.read()
    platform.requests.append({
        "time": time.time(),
        "method": request.method,
        "path": request.path,
        "query": request.query_string,
        "headers": {k: v for k, v in request.headers.items()},
        "body": body.decode("utf-8", "replace"),
        "body_size": len(body),
    })
    script = platform.take_script(request)
    if script is not None:
        if script.delay:
            await asyncio.sleep(script.delay)
        if not script.passthrough:
            if script.pad:
                return await padded_answer(request, script)
            if script.json is not None:
                return web.json_response(script.json, status=script.status, headers=script.headers)
            return web.Response(status=script.status, text=script.body, headers=script.headers)
    return await handler(request)


def control_routes(app, platform):
    async def reset(_request):
        platform.reset()
        platform.serve_cert, platform.serve_cert_sni = "pinned", None
        return web.json_response({"ok": True})

    async def requests(request):
        path = request.query.get("path")
        items = [r for r in platform.requests if path is None or r["path"] == path]
        return web.json_response(items)

    async def script(request):
        plan = await request.json()
        plans = plan if isinstance(plan, list) else [plan]
        for s in plans:
            platform.scripts.append(Scripted(s))
        return web.json_response({"ok": True})

    async def cert(request):
        plan = await request.json()
        platform.serve_cert = plan.get("which", "pinned")
        platform.serve_cert_sni = plan.get("sni")
        return web.json_response({"ok": True})

    app.router.add_post("/_control/reset", reset)
    app.router.add_get("/_control/requests", requests)
    app.router.add_post("/_control/script", script)
    app.router.add_post("/_control/cert", cert)


def build_app(platform):
    app = web.Application(middlewares=[record_and_script], client_max_size=1024 ** 3)
    app["platform"] = platform
    control_routes(app, platform)
    import fake_platform.services as services_pkg
    for mod in sorted(m.name for m in pkgutil.iter_modules(services_pkg.__path__)):
        module = importlib.import_module("fake_platform.services." + mod)
        if hasattr(module, "setup"):
            module.setup(app, platform)
    return app


async def main_async(args):
    platform = Platform()
    app = build_app(platform)
    runner = web.AppRunner(app, handle_signals=False)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", args.port, ssl_context=make_ssl(platform))
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(str(port))
        os.replace(tmp, args.port_file)
    print(f"fake platform on https://127.0.0.1:{port}", flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGINT, signal.SIGTERM):
        loop.add_signal_handler(sig, stop.set)
    await stop.wait()
    await runner.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    asyncio.run(main_async(parser.parse_args()))


if __name__ == "__main__":
    main()
