"""Release host under /releases: a signed /manifest.json and the assets it names.

Control API:
  POST /_control/releases/set  {
      "version": "0.0.25",            # manifest version (default: the client's own, so no update)
      "asset": "<text>",              # body served as /releases/<asset_name>
      "asset_base64": "<base64>",     # or these bytes (an executable)
      "asset_name": "vt-linux-amd64",
      "hashes": {...},                # override the computed hashes (null allowed)
      "omit_hashes": false,           # leave "hashes" out of the manifest
      "signature": "<base64>",        # override the signature
      "sign_served_text": false,      # sign the served bytes instead of the signed message
      "extra": {...},                 # more manifest keys (not signed)
      "manifest_status": 200, "asset_status": 200,
      "manifest_delay": 0, "asset_raw": null,
      "manifest_drip": 0               # seconds between single bytes of a manifest that never ends
  }
The signature is made with tests/fake_platform/release_signing_key.b64 over
the compact, key-sorted, HTML-escaped JSON of {"hashes", "version"}.
"""
import asyncio
import base64
import hashlib
import json
import os

from aiohttp import web
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLIENT_VERSION = "0.0.24"


def signing_key():
    with open(os.path.join(HERE, "release_signing_key.b64")) as f:
        return Ed25519PrivateKey.from_private_bytes(base64.b64decode(f.read().strip()))


def go_json(value):
    """Compact JSON the way the platform encoder writes it (sorted keys, HTML-safe)."""
    text = json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False)
    for ch, esc in (("<", "\\u003c"), (">", "\\u003e"), ("&", "\\u0026"),
                    ("\u2028", "\\u2028"), ("\u2029", "\\u2029")):
        text = text.replace(ch, esc)
    return text.encode("utf-8")


def signed_message(version, hashes):
    return go_json({"hashes": hashes, "version": version})


def sign(message):
    return base64.b64encode(signing_key().sign(message)).decode()


def setup(app, platform):
    def reset():
        platform.services["releases"] = {"version": CLIENT_VERSION, "asset": b"", "asset_name": "vt-linux-amd64"}

    platform.on_reset(reset)

    def state():
        return platform.services["releases"]

    def manifest():
        s = state()
        asset = s["asset"]
        if "hashes" in s:
            hashes = s["hashes"]
        else:
            hashes = {s["asset_name"]: hashlib.sha256(asset).hexdigest()}
        doc = {"version": s["version"]}
        if not s.get("omit_hashes"):
            doc["hashes"] = hashes
        signed = signed_message(s["version"], None if s.get("omit_hashes") else hashes)
        doc.update(s.get("extra", {}))
        if s.get("sign_served_text"):
            doc["signature"] = sign(json.dumps(doc).encode())
        else:
            doc["signature"] = s.get("signature") or sign(signed)
        return doc

    async def drip(request, interval):
        """Status 200, then one byte of white space per interval until the client leaves (or 5 minutes)."""
        resp = web.StreamResponse(status=200, headers={"Content-Type": "application/json"})
        await resp.prepare(request)
        try:
            for _ in range(int(300 / interval)):
                await resp.write(b" ")
                await asyncio.sleep(interval)
        except ConnectionError:
            pass
        return resp

    async def get_manifest(request):
        s = state()
        if s.get("manifest_delay"):
            await asyncio.sleep(s["manifest_delay"])
        if s.get("manifest_drip"):
            return await drip(request, s["manifest_drip"])
        status = s.get("manifest_status", 200)
        if status != 200:
            return web.Response(status=status, text="")
        return web.Response(body=json.dumps(manifest()).encode(), content_type="application/json")

    async def get_asset(request):
        s = state()
        if request.match_info["name"] != s["asset_name"]:
            return web.Response(status=404, text="not found")
        status = s.get("asset_status", 200)
        return web.Response(status=status, body=s["asset"] if status == 200 else b"gone")

    async def control_set(request):
        plan = await request.json()
        s = state()
        if "asset" in plan:
            plan["asset"] = plan["asset"].encode()
        if "asset_base64" in plan:
            plan["asset"] = base64.b64decode(plan.pop("asset_base64"))
        s.update(plan)
        return web.json_response({"ok": True, "manifest": manifest()})

    app.router.add_get("/releases/manifest.json", get_manifest)
    app.router.add_get("/releases/{name}", get_asset)
    app.router.add_post("/_control/releases/set", control_set)
