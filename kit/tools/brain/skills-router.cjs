// The skills router of the brain kit is not written yet. The morvik engine carries the kit and
// answers its commands natively in the meantime.
process.stderr.write("tools/brain/skills-router.cjs is not written yet; run `morvik check` instead.\n");
process.exit(3);
