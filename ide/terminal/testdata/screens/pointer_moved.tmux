Which model should answer?
  1. Small      Quick answers
❯ 2. Large      Careful work





















