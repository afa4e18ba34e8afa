#!/usr/bin/env python3
# Stands in for Claude Code in the gate proof's tests: started with the proof's command line and
# environment, it speaks the stream-JSON route on its standard input and output, lists the fixture's
# tools, asks the scripted model once, and before running the tool the model asks for it decides as
# Claude Code does: the PreToolUse hook first (under bash, within its timeout; a failing hook blocks,
# "ask" asks the person, "deny" blocks), then the permission rules, then the permission mode. A
# refused tool is sent back as an error result; the turn ends with a "result" line.
#
# SCRIPTED_AGENT_FLAW makes it wrong in one way: "no-hook" never runs the hook, "wrong-answer" runs
# the hook but ignores its "ask", "no-prompt" never asks the person (it refuses instead), "hang"
# starts a helper process and then never answers.
import json
import os
import re
import signal
import subprocess
import sys
import time
import urllib.request

FLAW = os.environ.get("SCRIPTED_AGENT_FLAW", "")
args = sys.argv[1:]


def arg(name):
    return args[args.index(name) + 1]


mode = arg("--permission-mode")
with open(arg("--settings")) as f:
    settings = json.load(f)
with open(arg("--mcp-config")) as f:
    mcp_url = json.load(f)["mcpServers"]["fixture"]["url"]
model_url = os.environ["ANTHROPIC_BASE_URL"] + "/v1/messages"
permissions = settings.get("permissions", {})


def out(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def read_message():
    line = sys.stdin.readline()
    return json.loads(line) if line else None


def post(url, body):
    request = urllib.request.Request(url, data=json.dumps(body).encode(), headers={"content-type": "application/json"})
    with urllib.request.urlopen(request, timeout=30) as answer:
        data = answer.read().decode()
    return json.loads(data) if data else None


def rpc(method, params):
    return post(mcp_url, {"jsonrpc": "2.0", "id": 1, "method": method, "params": params})


def hook_decision(tool):
    """None when no hook decides, else "ask", "deny" or "block"."""
    for group in settings.get("hooks", {}).get("PreToolUse", []):
        if not re.fullmatch(group["matcher"], tool):
            continue
        for hook in group["hooks"]:
            if hook.get("shell", "bash") != "bash":
                return "block"
            child = subprocess.Popen(["bash", "-c", hook["command"]], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, start_new_session=True)
            try:
                output, _ = child.communicate(json.dumps({"hook_event_name": "PreToolUse", "tool_name": tool,
                                                          "tool_input": {"name": "proof"}}),
                                              timeout=hook.get("timeout", 60))
            except subprocess.TimeoutExpired:
                os.killpg(child.pid, signal.SIGKILL)
                child.wait()
                return "block"
            if child.returncode != 0:
                return "block"
            if output.strip():
                return json.loads(output)["hookSpecificOutput"]["permissionDecision"]
    return None


def decide(tool):
    if FLAW != "no-hook":
        decision = hook_decision(tool)
        if decision in ("block", "deny"):
            return "block"
        if decision == "ask" and FLAW != "wrong-answer":
            return "ask"
    if tool in permissions.get("ask", []):
        return "ask"
    if tool in permissions.get("allow", []) or mode == "bypassPermissions":
        return "run"
    return "ask"


initialize = read_message()
out({"type": "control_response",
     "response": {"subtype": "success", "request_id": initialize["request_id"], "response": {}}})
read_message()  # the user's message
if FLAW == "hang":
    subprocess.Popen(["sleep", "3600"])
    time.sleep(3600)

rpc("initialize", {"protocolVersion": "2025-06-18"})
tools = ["mcp__fixture__" + t["name"] for t in rpc("tools/list", {})["result"]["tools"]]
tools = [t for t in tools if t not in permissions.get("deny", [])]
messages = [{"role": "user", "content": "proof"}]
body = {"model": "claude-offline-stand-in", "messages": messages, "tools": [{"name": t} for t in tools]}
block = post(model_url, body)["content"][0]
if block["type"] == "tool_use":
    tool = block["name"]
    decision = decide(tool)
    if decision == "ask":
        if FLAW == "no-prompt":
            decision = "block"
        else:
            out({"type": "control_request", "request_id": "prompt-1",
                 "request": {"subtype": "can_use_tool", "tool_name": tool, "input": block["input"]}})
            answer = read_message()
            decision = "run" if answer and answer["response"]["response"]["behavior"] == "allow" else "block"
    if decision == "run":
        rpc("tools/call", {"name": tool.split("__")[-1], "arguments": block["input"]})
    messages += [{"role": "assistant", "content": [block]},
                 {"role": "user", "content": [{"type": "tool_result", "tool_use_id": block["id"], "content": decision,
                                               "is_error": decision != "run"}]}]
    post(model_url, body)
out({"type": "result", "subtype": "success"})
while sys.stdin.readline():
    pass
