"""Artifact storage at PUT /files/<user>/<app>.tar.gz.

The bearer token must belong to a signed-in user (the auth service's
`user_for_token`), and that user must own the path's first segment. Bodies
may come with chunked transfer coding. Stored archives stay until reset.

Refusals are scripted with the generic /_control/script (path
/files/<user>/<app>.tar.gz, method PUT).

Control API:
  POST /_control/storage/answer {"status": 302, "location": "...", "body": "..."}
                                         -> the next PUT gets this answer instead of being
                                            stored; "{path}" in the location is the PUT's path
  GET /_control/storage/files            -> [{"path", "size", "sha256", "content_type", "chunked"}]
  GET /_control/storage/file?path=P      -> the stored bytes (404 when absent)
GET on a stored path (the platform's own fetch) returns the archive too.
"""
import hashlib
import re

from aiohttp import web

PATH_RE = re.compile(r"^/files/([^/]+)/([^/]+)\.tar\.gz$")


def token_user(platform, request):
    """The user id behind the request's bearer token, or None."""
    header = request.headers.get("Authorization", "")
    if not header.startswith("Bearer "):
        return None
    token = header[len("Bearer "):]
    if not token:
        return None
    try:
        from fake_platform.services import auth
        lookup = getattr(auth, "user_for_token", None)
    except ImportError:
        lookup = None
    if lookup is None:
        return None
    return lookup(platform, token)


def setup(app, platform):
    def reset():
        platform.services["storage"] = {}
        platform.services["storage_answers"] = []

    platform.on_reset(reset)

    async def put(request):
        m = PATH_RE.match(request.path)
        if not m:
            return web.Response(status=404, text="not found")
        user = token_user(platform, request)
        if user is None:
            return web.Response(status=401, text="unauthorized")
        if str(user) != m.group(1):
            return web.Response(status=403, text="forbidden")
        data = await request.read()
        answers = platform.services["storage_answers"]
        if answers:
            plan = answers.pop(0)
            headers = {}
            if plan.get("location"):
                headers["Location"] = plan["location"].replace("{path}", request.path)
            return web.Response(status=plan.get("status", 302), text=plan.get("body", ""), headers=headers)
        platform.services["storage"][request.path] = {
            "data": data,
            "content_type": request.headers.get("Content-Type", ""),
            "chunked": "chunked" in request.headers.get("Transfer-Encoding", "").lower(),
        }
        return web.Response(status=201)

    async def get(request):
        item = platform.services["storage"].get(request.path)
        if item is None:
            return web.Response(status=404, text="not found")
        return web.Response(body=item["data"], content_type="application/gzip")

    async def answer(request):
        platform.services["storage_answers"].append(await request.json())
        return web.json_response({"ok": True})

    async def files(_request):
        out = []
        for path, item in sorted(platform.services["storage"].items()):
            out.append({"path": path, "size": len(item["data"]),
                        "sha256": hashlib.sha256(item["data"]).hexdigest(),
                        "content_type": item["content_type"], "chunked": item["chunked"]})
        return web.json_response(out)

    async def file(request):
        item = platform.services["storage"].get(request.query.get("path", ""))
        if item is None:
            return web.Response(status=404, text="not found")
        return web.Response(body=item["data"], content_type="application/octet-stream")

    app.router.add_put("/files/{user}/{name}", put)
    app.router.add_get("/files/{user}/{name}", get)
    app.router.add_post("/_control/storage/answer", answer)
    app.router.add_get("/_control/storage/files", files)
    app.router.add_get("/_control/storage/file", file)
