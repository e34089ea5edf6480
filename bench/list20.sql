-- The first page of the list by tape and time as the screen shows it: the first 20
-- videos in the order of TAPETIME_KEY with their rating and type texts and the memo
-- mark, and the record count of the bottom line. Run in the collection's directory by
-- the sqlite3 tool with the key comparison loaded (.load build/tools/tapedex), on
-- VIDEO.DAT: the peer of pty_bench.py's start.
ATTACH 'RATING.DAT' AS rating;
ATTACH 'TYPE.DAT' AS type;
SELECT printf('%s%06d%s %8d %-32.32s %-5s %4d %8d %-6.6s %s', v.ALPHA, v.TAPENUM, v.DUP,
              v.TIME, v.TITLE, coalesce(r.RATEDESC, ''), v.YEAR, v.LENGTH,
              coalesce(t.TYPEDESC, ''), CASE WHEN trim(v.DESCRIPTION) = '' THEN ' ' ELSE '*' END)
  FROM main.VIDEO v
  LEFT JOIN rating.RATING r ON r.RATENUM = v.RATENUM
  LEFT JOIN type.TYPE t ON t.TYPENUM = v.TYPENUM
 ORDER BY v.ALPHA, v.TAPENUM, v.DUP, v.TIME, v.RECNO
 LIMIT 20;
SELECT n FROM main.tapedex_count;
