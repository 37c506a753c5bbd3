-- main.db as an earlier version of the program left it: no savepwd/lasttime columns, no index on them,
-- passwords in the clear. Made with: sqlite3 olderversion.db < olderversion.sql
CREATE TABLE [accounts] (		[schoolid] VARCHAR(64) DEFAULT(''),		[uname] VARCHAR(256) NOT NULL DEFAULT(''),		[password] VARCHAR(256) DEFAULT(''),		[autologin] INTEGER(4) DEFAULT 0,		CONSTRAINT[] PRIMARY KEY([uname]));
INSERT INTO accounts (schoolid, uname, password, autologin) VALUES ('1001', 'zhangsan', 'plain-secret-1', 1);
INSERT INTO accounts (schoolid, uname, password, autologin) VALUES ('1001', '李四', '密码二', 0);
