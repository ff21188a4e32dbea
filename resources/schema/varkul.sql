-- The empty databases installed in the program folder. Each "-- database:" line starts
-- the statements of one database file. The tool varkul-mkdb makes the files from this
-- text; it stamps each file with a version derived from its statements and leaves a file
-- with the current version alone, so databases in use keep their rows across builds.
-- The application itself creates `nosend` at its first start and one member table per
-- group, with the columns
--   (id int,name varchar(40),family varchar(50),num varchar(15) not null,tart varchar(5),targ varchar(5))
-- It also makes the tables of its own that a database lacks when it opens it: the
-- block list `blocklist` here (app/store/BlockList.h), the recipients tables and
-- `simday` in sere.dll (app/store/Recipients.h, app/store/Store.cpp).

-- database: varks.dll
create table groups (
  code integer,
  gname varchar(50),
  gcode varchar(50)
);

-- database: sere.dll
create table send (
  num varchar(50),
  time varchar(5),
  date varchar(14),
  pos varchar(20),
  matn text
);
create table reci (
  num varchar(50),
  time varchar(5),
  date varchar(10),
  pos varchar(20),
  matn text
);
create table calls (
  num varchar(50),
  time varchar(5),
  date varchar(10)
);
