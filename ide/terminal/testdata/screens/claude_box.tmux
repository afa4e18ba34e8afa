✻ Welcome to the agent!

  /help for help, /status for your current setup

╭──────────────────────────────────────────────────────────────────────────────╮
│ > hello there                                                                │
╰──────────────────────────────────────────────────────────────────────────────╯
  ? for shortcuts
















