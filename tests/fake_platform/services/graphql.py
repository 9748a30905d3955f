"""GraphQL service at /v1/graphql: the cloud-resources table, its mutations
over HTTP POST and its live subscription over a websocket speaking the
subscriptions-transport-ws message set.

HTTP: only the create, replace-values and soft-delete documents the client
sends are known (matched byte for byte); anything else gets a GraphQL error.
Every request needs "Authorization: Bearer <token>" and an
"X-Hasura-User-Id" equal to the token's user (the auth service's lookup).

Websocket: connection_init (checked like HTTP; refused with
connection_error and a close) -> connection_ack; start -> the user's rows in
full, and again after every change; stop -> complete with a null payload; a
re-used id completes the old operation first. A socket that does not ask for
the "graphql-ws" sub-protocol is closed right after the handshake unless
"accept_no_subprotocol" is configured. "ka" keep-alives only when configured
(the first right after connection_ack).

Rollouts: a created app, or one whose values are replaced, goes "pending" ->
"syncing" -> its outcome, over the configured delays (keep "pending" at 0.6 s
or more: the client first looks 500 ms after submitting).

Control API (POST unless noted, JSON bodies):
  /_control/graphql/rows      {"rows": [row, ...]}  add rows; missing columns
        are filled in (id, status "synced", timestamps ...); "user_id"
        defaults to the owner of the first known token (or give it).
  /_control/graphql/raw_rows  {"rows": [any, ...]}  add rows exactly as given
        (malformed values, unknown chart names).
  /_control/graphql/config    {"keepalive": seconds|null,
        "silence_after_ka": bool   (one connection: "ka" keep-alives, then
                                    nothing at all once its first data went out),
        "accept_no_subprotocol": bool, "select_subprotocol": bool (false:
        the handshake selects none), "withhold_data": bool (no data at all),
        "refuse_init": "message"|null,
        "error_flood": n   (the next start gets n "error" frames for its id and
                            nothing else: the server has ended it, n times over),
        "pending": seconds, "syncing": seconds}
  /_control/graphql/outcome   {"id": uuid | "name": app name,
        "status": "synced"|"failed"|..., "message": text|null,
        "never": bool (stays "syncing"), "pending": s, "syncing": s}
  /_control/graphql/status    {"id": uuid, "status": text, "message": text|null}
        set a row's status now and push it.
  /_control/graphql/fail_mutation {"message": text, "times": n}
  /_control/graphql/sub_error {"message": text}  send "error" for every live
        subscription (the server has ended that operation).
  /_control/graphql/drop      {}  cut every live websocket without a close frame.
  GET /_control/graphql/state  {"rows": [...], "sockets": n, "connections": n,
        "starts": [{"id", "user"}], "stops": [...], "mutations": [{"op", "variables"}],
        "inits": [payload, ...]}
"""
import asyncio
import datetime
import json
import uuid

from aiohttp import web, WSMsgType

SUBSCRIPTION = ("\n\t\tsubscription GetResources($userId: uuid) {\n\t\t\tvantora_cloud_resources(\n\t\t\t\twhere: { "
                "\n\t\t\t\t\tuser_id: { _eq: $userId },\n\t\t\t\t\tdeleted: { _eq: false }\n\t\t\t\t}\n\t\t\t) "
                "{\n\t\t\t\tid\n\t\t\t\tuser_id\n\t\t\t\tchart_name\n\t\t\t\tchart_version\n\t\t\t\tvalues\n\t\t\t\tstatus"
                "\n\t\t\t\tmessage\n\t\t\t\tcreated_at\n\t\t\t\tupdated_at\n\t\t\t\tdeleted\n\t\t\t}\n\t\t}\n\t")
CREATE = ("\n\t\tmutation CreateResource($object: vantora_cloud_resources_insert_input!) "
          "{\n\t\t\tinsert_vantora_cloud_resources_one(object: $object) {\n\t\t\t\tid\n\t\t\t}\n\t\t}\n\t")
UPDATE = ("\n\t\tmutation UpdateResourceValues($id: uuid!, $values: json!) "
          "{\n\t\t\tupdate_vantora_cloud_resources_by_pk(\n\t\t\t\tpk_columns: { id: $id },\n\t\t\t\t_set: { values: "
          "$values }\n\t\t\t) {\n\t\t\t\tid\n\t\t\t}\n\t\t}\n\t")
DELETE = ("\n\t\tmutation DeleteResource($id: uuid!) {\n\t\t\tupdate_vantora_cloud_resources_by_pk(\n\t\t\t\tpk_columns: "
          "{ id: $id },\n\t\t\t\t_set: { deleted: true }\n\t\t\t) {\n\t\t\t\tid\n\t\t\t}\n\t\t}\n\t")


def now_text():
    return datetime.datetime.now(datetime.timezone.utc).isoformat()


def lookup_user(platform, token):
    """The user id behind a bearer token, through the auth service."""
    try:
        from fake_platform.services import auth
        lookup = getattr(auth, "user_for_token", None)
    except ImportError:
        lookup = None
    if lookup is None:
        return token or None
    return lookup(platform, token)


def header(mapping, name):
    for k, v in mapping.items():
        if k.lower() == name.lower():
            return v
    return None


def authorised(platform, mapping):
    """The user id when bearer token and user header agree, else None."""
    auth = header(mapping, "Authorization") or ""
    if not auth.startswith("Bearer "):
        return None
    user = lookup_user(platform, auth[len("Bearer "):])
    claimed = header(mapping, "x-hasura-user-id")
    if user is None or claimed != user:
        return None
    return user


class Service:
    def __init__(self, platform):
        self.platform = platform
        self.reset()

    def reset(self):
        for task in getattr(self, "tasks", []):
            task.cancel()
        for conn in list(getattr(self, "conns", [])):
            conn.abort()
        self.rows = []
        self.conns = []
        self.tasks = []
        self.cfg = {"keepalive": None, "silence_after_ka": False, "accept_no_subprotocol": False,
                    "select_subprotocol": True, "withhold_data": False, "refuse_init": None, "error_flood": 0,
                    "pending": 0.8, "syncing": 0.8}
        self.outcomes = []
        self.fail_mutations = []
        self.log = {"starts": [], "stops": [], "mutations": [], "inits": [], "connections": 0}

    # ---- table -----------------------------------------------------------
    def default_user(self):
        try:
            from fake_platform.services import auth
            first = getattr(auth, "first_user_id", None)
            if first is not None:
                return first(self.platform)
        except ImportError:
            pass
        return None

    def fill(self, row):
        full = {"id": str(uuid.uuid4()), "user_id": self.default_user(), "chart_name": "vantora-app",
                "chart_version": "0.0", "values": {}, "status": "synced", "message": None,
                "created_at": now_text(), "updated_at": now_text(), "deleted": False}
        full.update(row)
        return full

    def find(self, rid):
        for r in self.rows:
            if isinstance(r, dict) and r.get("id") == rid:
                return r
        return None

    def visible(self, user):
        return [r for r in self.rows if not isinstance(r, dict) or
                (r.get("user_id") == user and not r.get("deleted"))]

    async def push_all(self):
        for conn in list(self.conns):
            await conn.push()

    def changed(self):
        self.tasks.append(asyncio.ensure_future(self.push_all()))

    # ---- rollouts --------------------------------------------------------
    def outcome_for(self, row):
        name = row.get("values", {}).get("name") if isinstance(row.get("values"), dict) else None
        for o in self.outcomes:
            if o.get("id") == row["id"] or ("name" in o and o["name"] == name):
                return o
        return {}

    def start_rollout(self, row):
        o = self.outcome_for(row)
        pending = float(o.get("pending", self.cfg["pending"]))
        syncing = float(o.get("syncing", self.cfg["syncing"]))

        async def run():
            self.set_status(row, "pending", None)
            await asyncio.sleep(pending)
            self.set_status(row, "syncing", None)
            if o.get("never"):
                return
            await asyncio.sleep(syncing)
            self.set_status(row, o.get("status", "synced"), o.get("message"))

        self.tasks.append(asyncio.ensure_future(run()))

    def set_status(self, row, status, message):
        row["status"] = status
        row["message"] = message
        row["updated_at"] = now_text()
        self.changed()

    # ---- HTTP mutations ------------------------------------------------------
    async def http(self, request):
        user = authorised(self.platform, request.headers)
        if user is None:
            return web.json_response({"errors": [{"message": "invalid JWT or user id"}]}, status=401)
        try:
            body = json.loads(await request.text())
            query = body["query"]
            variables = body.get("variables") or {}
        except (ValueError, KeyError, TypeError):
            return web.json_response({"errors": [{"message": "invalid request body"}]}, status=400)
        op = {CREATE: "create", UPDATE: "update", DELETE: "delete"}.get(query)
        self.log["mutations"].append({"op": op, "variables": variables})
        if op is None:
            return web.json_response({"errors": [{"message": "unknown operation"}]})
        if self.fail_mutations:
            plan = self.fail_mutations[0]
            plan["times"] -= 1
            if plan["times"] <= 0:
                self.fail_mutations.pop(0)
            return web.json_response({"errors": [{"message": plan["message"]}]})
        if op == "create":
            obj = variables.get("object") or {}
            if obj.get("user_id") != user:
                return web.json_response({"errors": [{"message": "permission denied"}]})
            row = self.fill({"id": obj.get("id") or str(uuid.uuid4()), "user_id": user,
                             "chart_name": obj.get("chart_name"), "chart_version": obj.get("chart_version"),
                             "values": obj.get("values"), "status": "pending"})
            if self.find(row["id"]) is not None:
                return web.json_response({"errors": [{"message": "Uniqueness violation"}]})
            self.rows.append(row)
            self.start_rollout(row)
            return web.json_response({"data": {"insert_vantora_cloud_resources_one": {"id": row["id"]}}})
        row = self.find(variables.get("id"))
        key = "update_vantora_cloud_resources_by_pk"
        if row is None or row.get("user_id") != user:
            return web.json_response({"data": {key: None}})
        if op == "update":
            row["values"] = variables.get("values")
            self.start_rollout(row)
        else:
            row["deleted"] = True
            self.changed()
        return web.json_response({"data": {key: {"id": row["id"]}}})

    # ---- websocket -----------------------------------------------------------
    async def websocket(self, request):
        requested = [p.strip() for p in request.headers.get("Sec-WebSocket-Protocol", "").split(",") if p.strip()]
        protocols = ("graphql-ws",) if self.cfg["select_subprotocol"] else ()
        ws = web.WebSocketResponse(protocols=protocols, autoping=True)
        await ws.prepare(request)
        self.log["connections"] += 1
        if "graphql-ws" not in requested and not self.cfg["accept_no_subprotocol"]:
            await ws.close()
            return ws
        conn = Connection(self, ws, request)
        self.conns.append(conn)
        try:
            await conn.run()
        finally:
            if conn in self.conns:
                self.conns.remove(conn)
            conn.stop_tasks()
        return ws


class Connection:
    def __init__(self, service, ws, request):
        self.service = service
        self.ws = ws
        self.request = request
        self.user = None
        self.subs = {}
        self.silent = False
        self.silence_armed = False
        self.tasks = []

    def abort(self):
        transport = self.request.transport
        if transport is not None:
            transport.abort()

    def stop_tasks(self):
        for t in self.tasks:
            t.cancel()

    async def send(self, msg):
        if self.silent or self.ws.closed:
            return
        try:
            await self.ws.send_str(json.dumps(msg))
        except (ConnectionError, RuntimeError):
            pass

    async def push(self, only=None):
        if self.user is None or self.service.cfg.get("withhold_data"):
            return
        rows = self.service.visible(self.user)
        for sid in ([only] if only else list(self.subs)):
            await self.send({"type": "data", "id": sid,
                             "payload": {"data": {"vantora_cloud_resources": rows}}})
        if self.silence_armed:
            self.silent = True

    async def keepalive(self, interval):
        cfg = self.service.cfg
        if cfg.get("silence_after_ka"):
            cfg["silence_after_ka"] = False
            self.silence_armed = True
        await self.send({"type": "ka"})
        while True:
            await asyncio.sleep(interval)
            await self.send({"type": "ka"})

    async def run(self):
        async for msg in self.ws:
            if msg.type != WSMsgType.TEXT:
                continue
            try:
                data = json.loads(msg.data)
            except ValueError:
                continue
            if not isinstance(data, dict):
                continue
            await self.handle(data)

    async def handle(self, data):
        svc = self.service
        kind = data.get("type")
        if kind == "connection_init":
            payload = data.get("payload") or {}
            svc.log["inits"].append(payload)
            user = authorised(svc.platform, payload if isinstance(payload, dict) else {})
            refusal = svc.cfg.get("refuse_init")
            if refusal or user is None:
                await self.send({"type": "connection_error",
                                 "payload": {"message": refusal or "authentication failed"}})
                await self.ws.close()
                return
            self.user = user
            await self.send({"type": "connection_ack"})
            if svc.cfg.get("keepalive"):
                self.tasks.append(asyncio.ensure_future(self.keepalive(float(svc.cfg["keepalive"]))))
        elif kind == "start":
            sid = data.get("id")
            payload = data.get("payload") or {}
            if self.user is None:
                await self.send({"type": "error", "id": sid, "payload": {"message": "connection not initialised"}})
                return
            if payload.get("query") != SUBSCRIPTION:
                await self.send({"type": "error", "id": sid, "payload": {"message": "unknown subscription"}})
                return
            if (payload.get("variables") or {}).get("userId") != self.user:
                await self.send({"type": "error", "id": sid, "payload": {"message": "permission denied"}})
                return
            flood = int(svc.cfg.get("error_flood") or 0)
            if flood:
                svc.cfg["error_flood"] = 0
                frame = {"type": "error", "id": sid, "payload": {"message": "subscription ended"}}
                for _ in range(flood):
                    await self.send(frame)
                return
            if sid in self.subs:
                await self.send({"type": "complete", "id": sid, "payload": None})
            self.subs[sid] = True
            svc.log["starts"].append({"id": sid, "user": self.user})
            await self.push(only=sid)
        elif kind == "stop":
            sid = data.get("id")
            svc.log["stops"].append(sid)
            if self.subs.pop(sid, None) is not None:
                await self.send({"type": "complete", "id": sid, "payload": None})
        elif kind == "connection_terminate":
            await self.ws.close()


def setup(app, platform):
    svc = Service(platform)
    platform.on_reset(svc.reset)
    platform.services_graphql = svc

    async def rows(request):
        plan = await request.json()
        for r in plan.get("rows", []):
            svc.rows.append(svc.fill(r))
        svc.changed()
        return web.json_response({"ids": [r["id"] for r in svc.rows if isinstance(r, dict)]})

    async def raw_rows(request):
        plan = await request.json()
        svc.rows.extend(plan.get("rows", []))
        svc.changed()
        return web.json_response({"ok": True})

    async def config(request):
        svc.cfg.update(await request.json())
        return web.json_response(svc.cfg)

    async def outcome(request):
        svc.outcomes.insert(0, await request.json())
        return web.json_response({"ok": True})

    async def status(request):
        plan = await request.json()
        row = svc.find(plan.get("id"))
        if row is None:
            return web.json_response({"error": "no such row"}, status=404)
        svc.set_status(row, plan.get("status"), plan.get("message"))
        return web.json_response({"ok": True})

    async def fail_mutation(request):
        plan = await request.json()
        svc.fail_mutations.append({"message": plan.get("message", "scripted failure"),
                                   "times": int(plan.get("times", 1))})
        return web.json_response({"ok": True})

    async def sub_error(request):
        plan = await request.json()
        for conn in list(svc.conns):
            for sid in list(conn.subs):
                conn.subs.pop(sid, None)
                await conn.send({"type": "error", "id": sid, "payload": {"message": plan.get("message", "error")}})
        return web.json_response({"ok": True})

    async def drop(_request):
        for conn in list(svc.conns):
            conn.abort()
        return web.json_response({"ok": True})

    async def state(_request):
        return web.json_response({"rows": svc.rows, "sockets": len(svc.conns), **svc.log})

    async def endpoint(request):
        if request.headers.get("Upgrade", "").lower() == "websocket":
            return await svc.websocket(request)
        if request.method != "POST":
            return web.Response(status=405, text="method not allowed")
        return await svc.http(request)

    app.router.add_route("*", "/v1/graphql", endpoint)
    app.router.add_post("/_control/graphql/rows", rows)
    app.router.add_post("/_control/graphql/raw_rows", raw_rows)
    app.router.add_post("/_control/graphql/config", config)
    app.router.add_post("/_control/graphql/outcome", outcome)
    app.router.add_post("/_control/graphql/status", status)
    app.router.add_post("/_control/graphql/fail_mutation", fail_mutation)
    app.router.add_post("/_control/graphql/sub_error", sub_error)
    app.router.add_post("/_control/graphql/drop", drop)
    app.router.add_get("/_control/graphql/state", state)
