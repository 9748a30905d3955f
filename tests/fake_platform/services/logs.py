"""Log service at POST /logs: streams scripted log text.

Control API:
  POST /_control/logs/set {
      "chunks": ["line 1\\n", "li", "ne 2\\n"],  # written in order, flushed one by one
      "chunk_delay": 0.05,                       # pause between chunks
      "status": 200, "body": "...",              # a non-200 answer with this body
      "close_when_following": false              # end the stream even when the client follows
  }
A following client (request "follow": true) is kept open after the chunks
until it leaves, unless close_when_following is set.
"""
import asyncio
import json

from aiohttp import web

from fake_platform.services.auth import user_for_token


def bearer_user(platform, request):
    """The user id behind the request's bearer token, or None."""
    header = request.headers.get("Authorization", "")
    if not header.startswith("Bearer "):
        return None
    return user_for_token(platform, header[len("Bearer "):])


def setup(app, platform):
    def reset():
        platform.services["logs"] = {"chunks": [], "chunk_delay": 0.0, "status": 200, "body": ""}

    platform.on_reset(reset)

    async def stream(request):
        s = platform.services["logs"]
        if bearer_user(platform, request) is None:
            return web.Response(status=401, text="unauthorized")
        if s.get("status", 200) != 200:
            return web.Response(status=s["status"], text=s.get("body", ""))
        try:
            body = json.loads(await request.text())
        except ValueError:
            return web.Response(status=400, text="bad request")
        resp = web.StreamResponse(status=200, headers={"Content-Type": "text/plain"})
        await resp.prepare(request)
        try:
            for chunk in s["chunks"]:
                # Lone surrogates stand for raw bytes (surrogateescape), so a
                # test can send bytes that are not UTF-8.
                await resp.write(chunk.encode("utf-8", "surrogateescape"))
                if s.get("chunk_delay"):
                    await asyncio.sleep(s["chunk_delay"])
            if body.get("follow") and not s.get("close_when_following"):
                # Stay open like a live container log until the client goes away.
                while True:
                    await asyncio.sleep(0.2)
                    if request.transport is None or request.transport.is_closing():
                        break
        except (ConnectionResetError, asyncio.CancelledError):
            raise
        await resp.write_eof()
        return resp

    async def control_set(request):
        platform.services["logs"].update(await request.json())
        return web.json_response({"ok": True})

    app.router.add_post("/logs", stream)
    app.router.add_post("/_control/logs/set", control_set)
