/* FRESHEN.CMD - reset the desktop to its installation state              */
/*                                                                        */
/* Lumenar 1.50, level 2                                                  */
/*                                                                        */
/* Usage: FRESHEN [/Y]                                                    */
/* Recreates the Lumenar folder and every object the installation put    */
/* into it, with their installation settings, and puts the desktop's     */
/* own view and the launch pad back as the installation left them.       */
/* /Y resets without asking first.                                        */
'@echo off'
call RxFuncAdd 'SysLoadFuncs', 'RexxUtil', 'SysLoadFuncs'
call SysLoadFuncs

parse upper arg option .
if option <> '/Y' then do
  say 'FRESHEN resets the Lumenar objects on the desktop to the state they'
  say 'had after installation.  Changes made to them since are lost, and so'
  say 'are objects that were put into the Lumenar folder later.'
  call charout , 'Go on (Y/N)? '
  parse upper pull answer .
  if left(answer, 1) <> 'Y' then exit 0
end

/* The product's directory is the one this script was installed into. */
parse source . . me
home = filespec('drive', me) || strip(filespec('path', me), 'T', '\')

/* One line per object: class | title | location | setup string. */
n = 0
n = n + 1; obj.n = 'WPFolder|Lumenar|<WP_DESKTOP>|OBJECTID=<LUMENAR_FOLDER>;ICONVIEW=NONFLOWED,NORMAL;ALWAYSSORT=YES;'
n = n + 1; obj.n = 'WPProgram|Lumenar Sage|<LUMENAR_FOLDER>|OBJECTID=<LUMENAR_SAGE>;EXENAME='home'\LUMNSAGE.EXE;STARTUPDIR='home';'
n = n + 1; obj.n = 'WPProgram|Open a Folder|<LUMENAR_FOLDER>|OBJECTID=<LUMENAR_ROAM>;EXENAME='home'\ROAM.CMD;PARAMETERS=[Folder or object id:];STARTUPDIR='home';MINIMIZED=YES;'
n = n + 1; obj.n = 'WPProgram|Open a View|<LUMENAR_FOLDER>|OBJECTID=<LUMENAR_VIEW>;EXENAME='home'\VIEW.CMD;PARAMETERS=[File or directory, view:];STARTUPDIR='home';MINIMIZED=YES;'
n = n + 1; obj.n = 'WPProgram|Save Desktop Objects|<LUMENAR_FOLDER>|OBJECTID=<LUMENAR_KEEPSET>;EXENAME='home'\KEEPSET.CMD;PARAMETERS=[Script to write:];STARTUPDIR='home';'
n = n + 1; obj.n = 'WPProgram|Launch Pad Mode|<LUMENAR_FOLDER>|OBJECTID=<LUMENAR_DOCKMODE>;EXENAME='home'\DOCKMODE.CMD;PARAMETERS=[Mode:];STARTUPDIR='home';MINIMIZED=YES;'
n = n + 1; obj.n = 'WPProgram|Bundle Desktop|<LUMENAR_FOLDER>|OBJECTID=<LUMENAR_BUNDLE>;EXENAME='home'\BUNDLE.CMD;PARAMETERS=[Package file:];STARTUPDIR='home';'
n = n + 1; obj.n = 'WPProgram|Reset Desktop|<LUMENAR_FOLDER>|OBJECTID=<LUMENAR_FRESHEN>;EXENAME='home'\FRESHEN.CMD;STARTUPDIR='home';'
obj.0 = n

/* Removing the folder removes what was put into it since, too. */
call SysDestroyObject '<LUMENAR_FOLDER>'

failed = 0
do i = 1 to obj.0
  parse var obj.i class '|' title '|' location '|' setup
  if \SysCreateObject(class, title, location, setup, 'REPLACE') then do
    say 'FRESHEN: cannot create "'title'".'
    failed = failed + 1
  end
end

if \SysSetObjectData('<WP_DESKTOP>', 'ICONVIEW=NONFLOWED,NORMAL;ALWAYSSORT=NO;') then
  say 'FRESHEN: cannot reset the view of the desktop.'
if \SysSetObjectData('<WP_LAUNCHPAD>', 'LPFLOAT=YES;LPVERTICAL=NO;LPSMALLICONS=NO;LPTEXT=YES;LPHIDECTLS=NO;LPCLOSEDRAWER=YES;') then
  say 'FRESHEN: cannot reset the launch pad.'

if failed > 0 then do
  say 'FRESHEN:' failed 'of' obj.0 'objects could not be created.'
  exit 1
end
say 'The desktop is back in its installation state.'
exit 0
