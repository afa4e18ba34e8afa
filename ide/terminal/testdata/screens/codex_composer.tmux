• Ran the tests
  └ 42 passed

› fix the failing import

  ? for shortcuts                                         100% context left


















