"""Helpers for suites that need a signed-in user and rows in the fake
platform's cloud-resources table."""
import hashlib
import json
import time
import uuid

PASSWORD = "correct-horse-battery"
HOSTING = "apps.local.test"


def login(vtp, email="dev@example.com"):
    """Creates a user on the fake auth service and logs vt in; the user id."""
    user_id = str(uuid.uuid4())
    vtp.platform.control("auth/users", {"email": email, "password": PASSWORD, "id": user_id,
                                        "emailVerified": True})
    r = vtp.run("login", "--email", email, "--password", PASSWORD)
    assert r.returncode == 0, r.stderr
    return user_id


def app_row(user, rid, name, project, status="synced", **values):
    v = {"name": name, "projectId": project, "container": {"image": "img"}, "ports": None}
    v.update(values)
    return {"id": rid, "user_id": user, "chart_name": "vantora-app", "values": v, "status": status}


def project_row(user, rid, name, status="synced"):
    return {"id": rid, "user_id": user, "chart_name": "vantora-project",
            "values": {"name": name, "userId": user}, "status": status}


def integration_row(user, rid, provider="", kind="github", **values):
    v = {"userId": user, "type": kind, "resource_type": "credential", "namespace": "ns",
         "provider": provider, "auth_type": "oauth"}
    v.update(values)
    return {"id": rid, "user_id": user, "chart_name": "vantora-credential", "values": v}


def add_rows(vtp, rows):
    vtp.platform.control("graphql/rows", {"rows": rows})


def state(vtp):
    return vtp.platform.call("GET", "/_control/graphql/state")


def row_by_id(vtp, rid):
    for r in state(vtp)["rows"]:
        if isinstance(r, dict) and r.get("id") == rid:
            return r
    return None


def row_values(vtp, rid):
    """The values of the row with id `rid` as a dict: a mutation may have
    stored them as an object or as JSON text."""
    values = row_by_id(vtp, rid)["values"]
    return values if isinstance(values, dict) else json.loads(values)


def prefix(name, rid):
    digits = hashlib.sha256(f"{name.strip()}-{rid}".encode()).hexdigest()[:12]
    slug = "".join(c for c in name.lower().replace(" ", "-") if c.isalnum() and c.isascii() or c == "-")
    return f"{slug}-{digits}"


def app_url(name, rid):
    return f"https://{prefix(name, rid)}.{HOSTING}"


def write_config(vtp, **fields):
    cfg = {"app": "web", "project": "proj", "port": 0, "resourceTier": "t1"}
    cfg.update(fields)
    (vtp.project / ".vt.json").write_text(json.dumps(cfg, indent=2))


def wait_for(predicate, timeout=20.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("condition not reached in time")
