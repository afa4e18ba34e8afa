#!/bin/bash
# A stand-in for an agent program in tests. Copied as `claude`, `codex` and `gemini` into a folder
# that a test puts first on PATH (testsupport/fake_agent.hpp does this), it:
#
# - logs each run into a folder of its own under $FAKE_AGENT_LOG (default: log/ beside itself),
#   named {name}.{nanoseconds}.{pid}, holding `args` and `env` (NUL-separated, as received), `cwd`,
#   and `input` (one line per line typed into it); the folder appears whole, once everything but
#   the input is written;
# - plays the scenario in $FAKE_AGENT_SCENARIO, else {name}.scenario beside itself, else
#   `scenario` beside itself, one command a line (blank lines and lines starting with # are skipped):
#       say TEXT     print TEXT (backslash escapes such as \033 are understood) and a line end
#       box          draw this agent's input box, the cursor left inside it
#       draw FILE    print the file's bytes as they are (a whole screen, escapes and all)
#       keys SECS    for SECS seconds take the terminal raw and log every byte typed, exactly, into
#                    `keys` in the run's folder; once raw, it sets its title to "keys" (ESC ] 0;keys BEL)
#       menu SECS    as keys, but as a menu takes its answer: the first carriage return ends it (logged
#                    too), and the scenario goes on
#       read         wait for one line typed into the box, log it, answer it and end the turn
#       sleep SECS   wait (fractions allowed)
#       wait FILE    wait until FILE exists (a test ends a turn when it is ready for it)
#       run CMD      run CMD under bash in the working folder, its output on the terminal, as an
#                    agent's own tool call changes files
#       exit CODE    end with that exit code
#       hook TOOL    as Claude Code does before it calls TOOL: find the PreToolUse hook of the
#                    settings file named after --settings whose matcher fits TOOL, run its command
#                    under bash with the hook input (JSON) on standard input, and log the command's
#                    output as one line of `hook` in the run's folder ("(no hook)" when none fits)
#       mcp TOOL     as an agent's program calls a tool of the IDE's tool server: post a `tools/call` of
#                    TOOL to /mcp at the origin of the connector-gate hook in the settings file, with that
#                    hook's header file (the session's key), and log the answer as one line of `mcp` in
#                    the run's folder ("(no tool server)" when the settings give none)
# - and when the scenario ends without `exit` (or there is none), chats: draws its box, reads a
#   line, answers it, and so on until its input ends, then exits 0.
#
# With FAKE_AGENT_TRANSCRIPTS=1, a `claude` started with "--session-id ID" also keeps its transcript
# where the real one does, ${CLAUDE_CONFIG_DIR:-$HOME/.claude}/projects/<folder key>/ID.jsonl: one
# "user" line per line typed into it, in the shape testsupport/transcript_fixtures.hpp writes.
#
# The box looks like the real programs' own: a frame of box-drawing lines around "> " for claude
# and gemini, a "› " composer line above a short footer for codex, and "$ " for anything else.

name=$(basename "$0")
here=$(cd "$(dirname "$0")" && pwd)
log=${FAKE_AGENT_LOG:-$here/log}
scenario=${FAKE_AGENT_SCENARIO:-}
if [ -z "$scenario" ]; then
  if [ -f "$here/$name.scenario" ]; then
    scenario=$here/$name.scenario
  elif [ -f "$here/scenario" ]; then
    scenario=$here/scenario
  fi
fi

# Asked for its version, claude answers as the real one does (FAKE_CLAUDE_VERSION changes it) and
# logs no run.
if [ "$name" = claude ] && [ "$*" = --version ]; then
  printf '%s\n' "${FAKE_CLAUDE_VERSION:-2.1.295 (Claude Code)}"
  exit 0
fi

run="$log/$name.$(date +%s%N).$$"
mkdir -p "$run.part"
if [ $# -gt 0 ]; then printf '%s\0' "$@"; fi > "$run.part/args"
env -0 > "$run.part/env"
pwd > "$run.part/cwd"
: > "$run.part/input"
mv "$run.part" "$run"

transcript=
if [ "$name" = claude ] && [ "${FAKE_AGENT_TRANSCRIPTS:-}" = 1 ]; then
  prev=
  for arg in "$@"; do
    if [ "$prev" = --session-id ]; then
      key=$(pwd | sed 's/[^A-Za-z0-9]/-/g')
      folder="${CLAUDE_CONFIG_DIR:-$HOME/.claude}/projects/$key"
      mkdir -p "$folder"
      transcript="$folder/$arg.jsonl"
    fi
    prev=$arg
  done
fi

json_text() {
  local t=${1//\\/\\\\}
  t=${t//\"/\\\"}
  t=${t//$'\t'/\\t}
  printf '"%s"' "$t"
}

note_prompt() {
  [ -n "$transcript" ] || return 0
  printf '{"type":"user","timestamp":"%s","message":{"role":"user","content":%s}}\n' \
    "$(date -u +%Y-%m-%dT%H:%M:%S.000Z)" "$(json_text "$1")" >> "$transcript"
}

draw_box() {
  case "$name" in
    claude|gemini)
      printf '╭──────────────────────────────────────────╮\n'
      printf '│ >                                        │\n'
      printf '╰──────────────────────────────────────────╯\n'
      printf '\033[2A\033[5G'
      ;;
    codex)
      printf '› \n\n'
      printf '  ? for shortcuts\n'
      printf '\033[3A\033[3G'
      ;;
    *)
      printf '$ '
      ;;
  esac
}

# The terminal echoes what is typed into the box; once Enter moved the cursor down, step below the
# box (and Codex's footer, a blank line below its composer) before answering.
leave_box() {
  case "$name" in
    claude|gemini|codex) printf '\033[1B\r\n' ;;
  esac
}

read_turn() {
  local line
  IFS= read -r line || return 1
  printf '%s\n' "$line" >> "$run/input"
  note_prompt "$line"
  leave_box
  printf '● Got: %s\n' "$line"
  printf '✻ Worked for 1s · done\n\n'
}

settings=
prev=
for arg in "$@"; do
  [ "$prev" = --settings ] && settings=$arg
  prev=$arg
done

run_hook() {
  local tool=$1 command=
  if [ -n "$settings" ]; then
    command=$(node -e '
      const settings = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
      for (const entry of (settings.hooks || {}).PreToolUse || []) {
        if (new RegExp("^(?:" + entry.matcher + ")$").test(process.argv[2])) {
          process.stdout.write(entry.hooks[0].command);
          break;
        }
      }' "$settings" "$tool")
  fi
  if [ -z "$command" ]; then
    echo '(no hook)' >> "$run/hook"
    return
  fi
  local input
  input=$(printf '{"session_id":"fake","hook_event_name":"PreToolUse","tool_name":%s,"tool_input":{},"permission_mode":"default"}' \
    "$(json_text "$tool")")
  { printf '%s' "$input" | bash -c "$command"; echo; } >> "$run/hook"
}

call_tool() {
  local tool=$1 command=
  if [ -n "$settings" ]; then
    command=$(node -e '
      const settings = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
      const entry = ((settings.hooks || {}).PreToolUse || [])[0];
      if (entry) process.stdout.write(entry.hooks[0].command.replace("/connector-gate", "/mcp"));' "$settings")
  fi
  if [ -z "$command" ]; then
    echo '(no tool server)' >> "$run/mcp"
    return
  fi
  printf '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":%s,"arguments":{}}}' "$(json_text "$tool")" |
    bash -c "$command" >> "$run/mcp"
  echo >> "$run/mcp"
}

if [ -n "$scenario" ]; then
  # The scenario comes in on descriptor 3: standard input is what is typed into the agent.
  while IFS= read -r -u 3 step || [ -n "$step" ]; do
    case "$step" in
      ''|'#'*) ;;
      'say '*) printf '%b\n' "${step#say }" ;;
      say) printf '\n' ;;
      box) draw_box ;;
      'draw '*) cat "${step#draw }" ;;
      'keys '*)
        stty raw -echo
        printf '\033]0;keys\007'
        timeout --foreground "${step#keys }" cat > "$run/keys"
        stty sane
        ;;
      'menu '*)
        stty raw -echo
        printf '\033]0;keys\007'
        : > "$run/keys"
        end=$((SECONDS + ${step#menu }))
        while [ "$SECONDS" -lt "$end" ]; do
          byte=$(timeout --foreground 1 head -c1 | od -An -tx1 | tr -d ' \n')
          [ -n "$byte" ] || continue
          printf "\\x$byte" >> "$run/keys"
          [ "$byte" = 0d ] && break
        done
        stty sane
        ;;
      read) read_turn || exit 0 ;;
      'sleep '*) sleep "${step#sleep }" ;;
      'wait '*) while [ ! -e "${step#wait }" ]; do sleep 0.05; done ;;
      'run '*) bash -c "${step#run }" ;;
      'exit '*) exit "${step#exit }" ;;
      'hook '*) run_hook "${step#hook }" ;;
      'mcp '*) call_tool "${step#mcp }" ;;
      *) printf 'fake agent: unknown scenario step: %s\n' "$step" >&2; exit 97 ;;
    esac
  done 3< "$scenario"
fi

while true; do
  draw_box
  read_turn || exit 0
done
