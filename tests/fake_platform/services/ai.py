"""Chat completions (OpenAI-compatible) under /ai/v1/chat/completions.

A bearer key is required (AI_KEY, or whatever POST /_control/ai {"key": ...}
sets). Answers can be scripted through /_control/script like any path: JSON,
fenced or prose replies, error objects, statuses and delays; `reply(content)`
builds the body of a normal answer for a script. Without a script the
answer depends on the system message: a Dockerfile hint asks for a port, a
secret scan finds nothing.
"""
from aiohttp import web

PATH = "/ai/v1/chat/completions"
AI_KEY = "test-ai-key"

DEFAULT_HINT = ('{"port": 3000, "baseImage": "node:22-alpine", '
                '"explanation": "fake platform default: the app listens on 3000"}')


def reply(content, model="DeepSeek-V3-0324"):
    """The body of a successful chat-completions answer with this content."""
    return {
        "id": "chatcmpl-fake",
        "object": "chat.completion",
        "model": model,
        "choices": [{"index": 0, "message": {"role": "assistant", "content": content},
                     "finish_reason": "stop"}],
    }


def default_content(messages):
    system = next((m.get("content", "") for m in messages if m.get("role") == "system"), "")
    if "Dockerfile expert" in system:
        return DEFAULT_HINT
    if "secret detection" in system:
        return "[]"
    return "OK"


def setup(app, platform):
    def reset():
        platform.services["ai"] = {"key": AI_KEY}

    platform.on_reset(reset)

    async def completions(request):
        expected = "Bearer " + platform.services["ai"]["key"]
        if request.headers.get("Authorization") != expected:
            return web.json_response({"error": {"message": "invalid api key", "type": "auth"}}, status=401)
        try:
            doc = await request.json()
        except ValueError:
            return web.json_response({"error": {"message": "request body is not JSON"}}, status=400)
        messages = doc.get("messages") if isinstance(doc, dict) else None
        if not isinstance(messages, list) or not messages:
            return web.json_response({"error": {"message": "messages are required"}}, status=400)
        return web.json_response(reply(default_content(messages), doc.get("model", "")))

    async def control(request):
        plan = await request.json()
        if "key" in plan:
            platform.services["ai"]["key"] = plan["key"]
        return web.json_response({"ok": True})

    app.router.add_post(PATH, completions)
    app.router.add_post("/_control/ai", control)
