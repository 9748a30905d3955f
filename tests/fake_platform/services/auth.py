"""Auth service under /auth: e-mail/password sign-in and sign-up, access
tokens with a lifetime, rotating refresh tokens, sign-out.

Other services validate bearer tokens with `user_for_token(platform, token)`,
which returns the user id behind a live access token, or None.

Control API (JSON bodies):
  POST /_control/auth/users    {"email", "password", "id"?, "emailVerified"?, "mfa"?, "displayName"?}
                               creates a user, answers the user record
  POST /_control/auth/session  {"email"} answers a fresh session for that user,
                               as a sign-in would (for tests that need a login)
  POST /_control/auth/config   {"accessTokenExpiresIn"?: seconds, "requireVerification"?: bool}
  POST /_control/auth/expire   {} every access token stops being accepted
  POST /_control/auth/revoke   {} every refresh token stops being accepted
  GET  /_control/auth/state    users, live refresh tokens and access tokens
"""
import secrets
import time
import uuid

from aiohttp import web


def _state(platform):
    return platform.services["auth"]


def user_for_token(platform, token):
    """The user id behind a live access token, or None."""
    entry = _state(platform)["access"].get(token)
    if entry is None or entry["expires"] < time.time():
        return None
    return entry["user_id"]


def _user_record(user):
    return {
        "id": user["id"],
        "email": user["email"],
        "displayName": user.get("displayName", user["email"].split("@")[0]),
        "avatarUrl": "",
        "locale": "en",
        "defaultRole": "user",
        "roles": ["user", "me"],
        "metadata": {},
        "isAnonymous": False,
        "createdAt": user["createdAt"],
        "emailVerified": user["emailVerified"],
        "phoneNumber": "",
        "phoneNumberVerified": False,
    }


def _new_session(platform, user):
    s = _state(platform)
    lifetime = s["access_lifetime"]
    access = "at-" + secrets.token_hex(16)
    refresh = str(uuid.uuid4())
    s["access"][access] = {"user_id": user["id"], "expires": time.time() + lifetime}
    s["refresh"][refresh] = user["email"]
    return {
        "accessToken": access,
        "accessTokenExpiresIn": lifetime,
        "refreshToken": refresh,
        "refreshTokenId": str(uuid.uuid4()),
        "user": _user_record(user),
    }


def _error(status, code, message):
    return web.json_response({"status": status, "error": code, "message": message}, status=status)


async def _json_body(request):
    try:
        body = await request.json()
    except ValueError:
        return None
    return body if isinstance(body, dict) else None


def _add_user(platform, plan):
    user = {
        "id": plan.get("id") or str(uuid.uuid4()),
        "email": plan["email"],
        "password": plan["password"],
        "emailVerified": plan.get("emailVerified", True),
        "mfa": plan.get("mfa", False),
        "createdAt": "2026-01-02T03:04:05.123Z",
    }
    if "displayName" in plan:
        user["displayName"] = plan["displayName"]
    _state(platform)["users"][user["email"]] = user
    return user


def setup(app, platform):
    def reset():
        platform.services["auth"] = {
            "users": {},
            "access": {},
            "refresh": {},
            "access_lifetime": 900,
            "require_verification": False,
        }

    platform.on_reset(reset)

    async def signin(request):
        body = await _json_body(request)
        if body is None:
            return _error(400, "invalid-request", "invalid request body")
        user = _state(platform)["users"].get(body.get("email"))
        if user is None or user["password"] != body.get("password"):
            return _error(401, "invalid-email-password", "Incorrect email or password")
        if not user["emailVerified"] and _state(platform)["require_verification"]:
            return _error(401, "unverified-user", "Email is not verified")
        if user["mfa"]:
            return web.json_response({"session": None, "mfa": {"ticket": "mfaTotp:" + secrets.token_hex(8)}})
        return web.json_response({"session": _new_session(platform, user), "mfa": None})

    async def signup(request):
        body = await _json_body(request)
        if body is None or not body.get("email") or not body.get("password"):
            return _error(400, "invalid-request", "email and password are required")
        s = _state(platform)
        if body["email"] in s["users"]:
            return _error(409, "email-already-in-use", "Email already in use")
        user = _add_user(platform, {"email": body["email"], "password": body["password"],
                                    "emailVerified": not s["require_verification"]})
        if s["require_verification"]:
            return web.json_response({"session": None})
        return web.json_response({"session": _new_session(platform, user)})

    async def token(request):
        body = await _json_body(request)
        s = _state(platform)
        refresh = (body or {}).get("refreshToken")
        email = s["refresh"].pop(refresh, None) if isinstance(refresh, str) else None
        if email is None or email not in s["users"]:
            return _error(401, "invalid-refresh-token", "Invalid or expired refresh token")
        return web.json_response(_new_session(platform, s["users"][email]))

    async def signout(request):
        body = await _json_body(request)
        refresh = (body or {}).get("refreshToken")
        if isinstance(refresh, str):
            _state(platform)["refresh"].pop(refresh, None)
        return web.Response(text="OK")

    async def control_users(request):
        plan = await request.json()
        return web.json_response(_user_record(_add_user(platform, plan)))

    async def control_session(request):
        plan = await request.json()
        user = _state(platform)["users"][plan["email"]]
        return web.json_response(_new_session(platform, user))

    async def control_config(request):
        plan = await request.json()
        s = _state(platform)
        if "accessTokenExpiresIn" in plan:
            s["access_lifetime"] = plan["accessTokenExpiresIn"]
        if "requireVerification" in plan:
            s["require_verification"] = bool(plan["requireVerification"])
        return web.json_response({"ok": True})

    async def control_expire(_request):
        for entry in _state(platform)["access"].values():
            entry["expires"] = 0
        return web.json_response({"ok": True})

    async def control_revoke(_request):
        _state(platform)["refresh"].clear()
        return web.json_response({"ok": True})

    async def control_state(_request):
        s = _state(platform)
        return web.json_response({
            "users": [_user_record(u) for u in s["users"].values()],
            "refreshTokens": list(s["refresh"].keys()),
            "accessTokens": [t for t in s["access"] if user_for_token(platform, t)],
        })

    app.router.add_post("/auth/signin/email-password", signin)
    app.router.add_post("/auth/signup/email-password", signup)
    app.router.add_post("/auth/token", token)
    app.router.add_post("/auth/signout", signout)
    app.router.add_post("/_control/auth/users", control_users)
    app.router.add_post("/_control/auth/session", control_session)
    app.router.add_post("/_control/auth/config", control_config)
    app.router.add_post("/_control/auth/expire", control_expire)
    app.router.add_post("/_control/auth/revoke", control_revoke)
    app.router.add_get("/_control/auth/state", control_state)
