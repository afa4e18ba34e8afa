Usage limit reached for gemini-2.5-pro.
Access resets at 1:00 PM in 2.5 hours. More text

>




















