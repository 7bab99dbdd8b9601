-- Waves and greets the visitor when the marker comes into view.
local greeting = {}

function greeting.onTrigger(robot, visitor)
    robot:play("wave")
    robot:say("Hello " .. (visitor.name or "there") .. ", welcome to the hall!")
end

return greeting
