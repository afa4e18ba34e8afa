● I will clean the build folder.

╭──────────────────────────────────────────────────────────────────────────────╮
│ Bash command                                                                 │
│                                                                              │
│   rm -rf build                                                               │
│   Remove the old build                                                       │
│                                                                              │
│ Do you want to proceed?                                                      │
│ ❯ 1. Yes                                                                     │
│   2. Yes, and don't ask again for rm commands in this folder                 │
│   3. No, and tell the agent what to do differently (esc)                     │
╰──────────────────────────────────────────────────────────────────────────────╯











