● The tests need a database that is not running on this machine right now. Shall I start one in a container?
❯ 1. Yes
  2. No




















