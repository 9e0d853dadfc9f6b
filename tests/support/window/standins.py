"""Loopback stand-ins for the outside services, speaking their real shapes."""

import http.server
import json
import ssl
import threading
import urllib.parse

THINKING = {"type": "thinking", "thinking": "",
            "signature": "EqQBCkgIARABGAIiQHNjcmVlbnNob3RzLXN0YW5kLWlu"}


class ClaudeStandIn(http.server.BaseHTTPRequestHandler):
    """The two requests the application makes of the Claude API, answered as the service
    answers them: the model list in pages, a 404 for a model it does not list, and answers
    with a signed thinking block before the text and the reason they ended.

    A server's handler class is made by claude_stand_in: `models` are the listed models,
    `reply(question)` gives (content blocks, stop reason, output tokens), every message
    request is kept in `chats` and every request's path in `requests`."""

    chats = []
    requests = []
    models = []

    @staticmethod
    def reply(question):
        return [THINKING, {"type": "text", "text": "."}], "end_turn", 1

    def answer(self, document, status=200):
        body = json.dumps(document, ensure_ascii=False).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("request-id", "req_stand_in")
        self.end_headers()
        self.wfile.write(body)

    def error(self, status, kind, message):
        self.answer({"type": "error", "error": {"type": kind, "message": message},
                     "request_id": "req_stand_in"}, status)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        self.requests.append(url.path)
        if url.path != "/v1/models":
            return self.error(404, "not_found_error", "Not found")
        query = dict(urllib.parse.parse_qsl(url.query))
        limit = int(query.get("limit", "20")) if query.get("limit", "20").isdigit() else 0
        if not 1 <= limit <= 1000:
            return self.error(400, "invalid_request_error", "limit: from 1 to 1000")
        ids = [m["id"] for m in self.models]
        start = ids.index(query["after_id"]) + 1 if query.get("after_id") in ids else 0
        page = self.models[start:start + limit]
        self.answer({"data": page, "has_more": start + limit < len(self.models),
                     "first_id": page[0]["id"] if page else None,
                     "last_id": page[-1]["id"] if page else None})

    def do_POST(self):
        self.requests.append(self.path)
        if self.path != "/v1/messages":
            return self.error(404, "not_found_error", "Not found")
        request = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        self.chats.append(request)
        if request.get("model") not in [m["id"] for m in self.models]:
            return self.error(404, "not_found_error", "model: %s" % request.get("model"))
        content, stop, used = self.reply(request["messages"][-1]["content"])
        document = {"id": "msg_stand_in", "type": "message", "role": "assistant",
                    "model": request["model"], "content": content, "stop_reason": stop,
                    "stop_sequence": None, "usage": {"input_tokens": 1840, "output_tokens": used}}
        if stop == "refusal":
            document["stop_details"] = {"type": "refusal", "category": None, "explanation": None}
        self.answer(document)

    def log_message(self, *arguments):
        pass


def claude_stand_in(certificate, key, port, models, reply):
    """Serves the Claude API's stand-in over TLS on loopback; the server, with its handler
    class as `handler` (whose `chats` grow as questions come)."""
    handler = type("Claude", (ClaudeStandIn,), {"chats": [], "requests": [], "models": models,
                                                "reply": staticmethod(reply)})
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.handler = handler
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server
