  Welcome to Codex

> 1. Sign in with ChatGPT
  2. Sign in with Device Code
  3. Provide your own API key

  Press Enter to continue

















