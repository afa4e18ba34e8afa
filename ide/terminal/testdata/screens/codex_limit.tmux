■ You've hit your usage limit. Upgrade to Pro or
try again at 4:10 PM.

›




















