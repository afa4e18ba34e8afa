// This module of the brain kit's Node engine is not written yet. The morvik engine carries the kit
// and answers its commands natively in the meantime.
process.stderr.write("tools/brain/brain-check-updates.mjs is not written yet; run `morvik brain check-updates` instead.\n");
process.exit(3);
