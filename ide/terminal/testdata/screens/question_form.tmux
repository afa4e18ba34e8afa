←  ☐ Auth  ✔ Submit  →

Which auth method should we use?

❯ 1. OAuth
     Sign in with a provider
  2. API key
     A static key
  3. Type something.
─────────────────────────────────────
  4. Chat about this

Enter to select · Tab/Arrow keys to navigate · Esc to cancel











